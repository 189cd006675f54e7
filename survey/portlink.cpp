/*
 * Connects one serial device through an IAfComPort the link owns. Connect closes any earlier
 * session, reads the port number from the name and opens the port. It then sends an AT probe and
 * runs the event loop until the watchdog's first tick. A reply containing "OK" ends the call as a
 * modem; otherwise the probe's bytes are handed on and the port is set to reconnect. The port's
 * callbacks and the one-second timer drive SetState, Hand and the owner's hooks. calls_ and
 * shutDown_ let a waiting Connect see that Close, Shutdown or a newer Connect ran meanwhile.
 */
#include "portlink.h"

#include "AfComPortCore.h"
#include "errorreport.h"
#include "rtl.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

bool PortNumberFromName(const QString& name, uint16_t& number)
{
    // Walks back over trailing ASCII digits: for "COM12" first stops at 3, so mid(3) is "12"; a
    // name ending in no digit leaves first at size() and fails.
    qsizetype first = name.size();
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9')
        --first;
    if (first == name.size())
        return false;
    bool ok = false;
    const uint value = name.mid(first).toUInt(&ok);
    // A run too long for toUInt or above 65535 is refused, so "COM70000" gives false and number is
    // left untouched.
    if (!ok || value > 0xFFFF)
        return false;
    number = static_cast<uint16_t>(value);
    return true;
}

QString PortOpenFailureText(const QString& portName, const std::exception& error, const QString& what)
{
    // Only the core's error type carries a reason; any other exception gets the busy text.
    const auto* core = dynamic_cast<const EAfComPortCoreError*>(&error);
    if (!core)
        return portName + QStringLiteral(" Порт занят");
    const EAfComPortCoreError::Details& why = core->Reason();
    QString device = QString::fromStdString(why.path);
    if (!why.target.empty())
        device += QStringLiteral(" → ") + QString::fromStdString(why.target);
    switch (why.failure) {
    // Busy leaves the switch and reaches the busy text at the end.
    case TAfOpenFailure::Busy:
        break;
    case TAfOpenFailure::NoDevice:
        if (device.isEmpty())
            return portName + QStringLiteral(": такого порта нет.");
        return portName + QStringLiteral(": устройство не найдено (%1). Подключите %2 или выберите другой порт.")
                              .arg(device, what);
    case TAfOpenFailure::NoPermission: {
        const QString group = QString::fromStdString(why.group);
        QString text = portName + QStringLiteral(": нет прав на открытие устройства (%1). ").arg(device);
        // With no group, or only root, there is no group to suggest; otherwise the text names the
        // group and the usermod command for it.
        if (group.isEmpty() || group == QStringLiteral("root"))
            return text + QStringLiteral("Открыть его может только администратор.");
        return text + QStringLiteral("Доступ к нему даёт группа «%1»: добавьте в неё пользователя "
                                     "(sudo usermod -aG %1 $USER) и войдите в систему заново.")
                          .arg(group);
    }
    case TAfOpenFailure::NotSerial:
        return portName + QStringLiteral(": %1 — не последовательный порт.").arg(device);
    case TAfOpenFailure::Other:
        // why.error is an errno value, shown in the system's own words.
        return portName + QStringLiteral(": устройство %1 не открывается (%2).")
                              .arg(device, QString::fromLocal8Bit(std::strerror(why.error)));
    case TAfOpenFailure::None:
        return portName + QStringLiteral(": порт не открыт (%1).").arg(QString::fromUtf8(error.what()));
    }
    // Held by another program: the text the form always gave.
    return portName + QStringLiteral(" Порт занят");
}

TPortLink::TPortLink(std::unique_ptr<IAfComPort> port, const QString& device, QObject* parent)
    : QObject(parent), port_(port.release()), timer_(new QTimer(this)), device_(device)
{
    // The released port becomes a Qt child of the link, so it is deleted with the link; port_
    // stays a plain pointer.
    port_->setParent(this);
    port_->OnDataRecived = rtl::Guarded([this](QObject*, int) { DataReceived(); });
    port_->OnLineError = rtl::Guarded([this](QObject*, uint32_t errors) { LineError(errors); });
    port_->OnDeviceLost = rtl::Guarded([this](QObject*) { DeviceLost(); });
    port_->OnDeviceBack = rtl::Guarded([this](QObject*) { DeviceBack(); });
    // Connect's probe waits for the first tick, and Tick counts silence in these seconds.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, rtl::Guarded([this] { Tick(); }));
}

TPortLink::~TPortLink()
{
    // Cleared before Shutdown, so the TellRawClosed inside it calls nobody.
    OnRawClosed = nullptr;  // its owner may be gone already
    Shutdown();
}

std::string TPortLink::RecordName() const { return "COM" + std::to_string(port_->ComNumber()); }

void TPortLink::TellRawClosed()
{
    if (!rawOpen_)
        return;
    rawOpen_ = false;
    if (OnRawClosed)
        OnRawClosed();
}

void TPortLink::Close()
{
    // A Connect waiting in its probe sees its captured call differ from calls_ and returns
    // Superseded.
    ++calls_;
    timer_->stop();
    SetState(false, false);
    port_->SetReconnect(false);
    TellRawClosed();
    port_->Close();
}

void TPortLink::Shutdown()
{
    shutDown_ = true;
    ++calls_;
    timer_->stop();
    receiving_ = false;
    TellRawClosed();  // an unfinished line is written now
    // The owner is going: nobody is told any more.
    OnData = OnRaw = nullptr;
    OnRawClosed = OnSilent = OnBack = nullptr;
    OnLost = nullptr;
    OnState = nullptr;
    port_->SetReconnect(false);
    port_->Close();
}

TPortLink::Outcome TPortLink::Connect(const QString& name, TAfBaudrate rate)
{
    // Close bumps calls_ first, so the value captured next is this call's own number.
    Close();
    const unsigned call = calls_;
    name_ = name;
    failure_.clear();

    uint16_t number = 0;
    if (shutDown_ || !PortNumberFromName(name, number))
        return Outcome::NoPort;
    port_->SetComNumber(number);
    port_->SetBaudRate(rate);
    port_->SetInBufSize(1024);
    try {
        port_->Open();
    } catch (const std::exception& e) {
        // An exception that still leaves the port open is ignored, and the probe goes on.
        if (!port_->IsOpen()) {
            failure_ = PortOpenFailureText(name, e, device_);
            return Outcome::OpenFailed;
        }
    }

    // Modem probe: a modem answers "OK" within the second.
    port_->WriteString("AT\r\n");
    timer_->start();
    silentTicks_ = 0;
    // Runs events until Tick raises silentTicks_ to 1 (about a second) or until Close, Shutdown or
    // a newer Connect changes calls_ or shutDown_.
    while (silentTicks_ < 1 && call == calls_ && !shutDown_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (call != calls_ || shutDown_)
        return Outcome::Superseded;  // a newer call owns the port now
    timer_->stop();

    // While receiving_ was false DataReceived read nothing, so every byte of the probe is still in
    // the port and read here at once.
    const std::vector<TAfReceived> reply = port_->ReadReceived();
    std::string said;
    for (const TAfReceived& piece : reply)
        said += piece.bytes;
    if (said.find("OK") != std::string::npos)
        return Outcome::Modem;

    // A device that talks: what it said while the probe waited is its own,
    // with the times it came (perhaps a sentence cut at its start, which the
    // reader skips).
    SetState(true, false);
    // A later close now tells OnRawClosed.
    rawOpen_ = true;
    Hand(reply);
    silentTicks_ = 0;
    timer_->start();
    // A device that drops off the bus is waited for on its number.
    port_->SetReconnect(true);
    return Outcome::Receiving;
}

void TPortLink::Tick()
{
    ++silentTicks_;
    // silentTicks_ > 2 is the third tick without data; OnSilent then fires on each further tick
    // until data resets the count.
    if (silentTicks_ > 2 && receiving_ && OnSilent)
        OnSilent();
}

void TPortLink::DataReceived()
{
    if (!receiving_)
        return;  // the probe reads the bytes itself at its end
    silentTicks_ = 0;
    // Any data clears lost_ and fires OnState if that changes anything.
    SetState(true, false);
    rawOpen_ = true;
    Hand(port_->ReadReceived());
}

void TPortLink::Hand(const std::vector<TAfReceived>& pieces)
{
    for (const TAfReceived& piece : pieces) {
        // A handler may have closed the link meanwhile: the rest is not its.
        if (!receiving_)
            return;
        // OnRaw sees each piece before OnData; receiving_ is checked again because OnRaw may have
        // closed the link.
        if (OnRaw)
            OnRaw(piece.bytes, piece.at);
        if (OnData && receiving_)
            OnData(piece.bytes, piece.at);
    }
}

void TPortLink::LineError(uint32_t errors)
{
    // Only an I/O error on a receiving link counts as losing the device; OnLost gets false here
    // and true from DeviceLost.
    if (!(errors & CE_IOE) || !receiving_)
        return;
    SetState(true, true);
    TellRawClosed();
    if (OnLost)
        OnLost(false);
}

void TPortLink::DeviceLost()
{
    // receiving_ is kept as it was; only lost_ is set.
    SetState(receiving_, true);
    TellRawClosed();
    if (OnLost)
        OnLost(true);
}

void TPortLink::DeviceBack()
{
    // Restarts the silence count, so the watchdog does not report the returned device as silent at
    // once.
    silentTicks_ = 0;
    if (OnBack)
        OnBack();
}

void TPortLink::SetState(bool receiving, bool lost)
{
    // An unchanged pair calls nothing, so OnState sees only real changes.
    if (receiving == receiving_ && lost == lost_)
        return;
    receiving_ = receiving;
    lost_ = lost;
    if (OnState)
        OnState();
}
