/*
 * Implements the serial port component on top of TAfComPortCore. Property setters rebuild a
 * device-control record (UpdateDCB) and push it to the core while it is open. Open hands the core
 * its settings and opens it; Close suspends the component and closes the core. Core events arrive
 * on the event thread in WorkerEvent, are queued in a TAfPendingEvents and delivered one per
 * hand-over to GuiEvent on the GUI thread, which fires the handlers. When the device vanishes and
 * reconnection is on, a timer keeps reopening the core on the same device path until it comes
 * back.
 */
#include "AfComPort.h"

#include "AfSafeSync.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

// How long, in ms, HandOver waits for the GUI thread to take an event before the event thread
// gives up on that hand-over.
constexpr int kHandOverTimeOut = 2000;
// While a hand-over waits for a busy GUI thread, the input that comes is
// timed this often.
constexpr int kArrivalWatch = 10;
// Indexed by TAfBaudrate; brUser takes userBaudRate_ instead, see UpdateDCB.
constexpr uint32_t kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                   19200, 38400, 56000, 57600, 115200, 128000, 256000};

}  // namespace

TAfCustomSerialPort::TAfCustomSerialPort(QObject* Owner)
    : TAfDataDispConnComponent(Owner), core_(std::make_unique<TAfComPortCore>())
{
    // Deliveries for this sync id run GuiEvent on the GUI thread, while the core's callback runs
    // WorkerEvent on its event thread.
    syncId_ = SafeSyncRegister([this](int) { GuiEvent(); });
    core_->OnCoreEvent = [this](TAfComPortCore*, TAfCoreEvent kind, uint32_t data, std::exception_ptr error) {
        WorkerEvent(kind, data, std::move(error));
    };
    UpdateDCB();
}

TAfCustomSerialPort::~TAfCustomSerialPort()
{
    // Set first so that events still coming from the event thread, and deliveries on the GUI
    // thread, are ignored while the core is torn down.
    destroying_ = true;
    SafeSyncUnregister(syncId_);
    core_.reset();  // closes a port still open, without OnPortClose
}

void TAfCustomSerialPort::Loaded()
{
    // With autoOpen_ the open hands the core the dcb_ that the setters kept up to date; otherwise
    // the record is rebuilt from the loaded properties.
    if (autoOpen_)
        Open();
    else
        UpdateDCB();
}

// ---------------------------------------------------------------- record

void TAfCustomSerialPort::UpdateDCB()
{
    TAfDCB dcb;
    dcb.BaudRate = baudRate_ == brUser ? uint32_t(userBaudRate_) : kBaudRates[baudRate_];
    // db4..db8 are 0..4, so 4 + databits_ gives 4..8 data bits.
    dcb.ByteSize = uint8_t(4 + databits_);
    dcb.Parity = uint8_t(parity_);
    dcb.StopBits = uint8_t(stopbits_);
    dcb.XonChar = xOnChar_;
    dcb.XoffChar = xOffChar_;
    dcb.XonLim = xOnLim_;
    dcb.XoffLim = xOffLim_;

    // One entry per TAfFlowControl in its order: none, XON/XOFF both ways, CTS output flow with
    // RTS handshake, DSR output flow with DTR handshake.
    static constexpr uint32_t kFlowBits[] = {0x0000, DCB_fOutX | DCB_fInX, DCB_fOutxCtsFlow | DCB_fRtsControlHandshake,
                                             DCB_fOutxDsrFlow | DCB_fDtrControlHandshake};
    dcb.Flags = kFlowBits[flowControl_] | DCB_fBinary;
    static constexpr uint32_t kOptionBits[] = {DCB_fParity, DCB_fDsrSensitivity, DCB_fTXContinueOnXoff,
                                               DCB_fErrorChar, DCB_fNull};
    // Each TAfComOption bit set in options_ adds the flag at the same index, e.g. options_ 0b00101
    // adds fParity and fErrorChar.
    for (int o = coParityCheck; o <= coStripNull; ++o)
        if (options_ & AfComOption(TAfComOption(o)))
            dcb.Flags |= kOptionBits[o];
    // DTR and RTS are driven as plain outputs only when the chosen flow control does not already
    // use them as handshake lines.
    if (dtr_ && flowControl_ != fwDtrDsr)
        dcb.Flags |= DCB_fDtrControlEnable;
    if (rts_ && flowControl_ != fwRtsCts)
        dcb.Flags |= DCB_fRtsControlEnable;
    dcb_ = dcb;

    if (IsOpen()) {
        // On a failed apply dcb_ is replaced before the error propagates, so DCB() does not keep a
        // record the device refused.
        try {
            core_->SetDCB(dcb_);
        } catch (...) {
            dcb_ = core_->DCB();  // the device's actual settings
            throw;
        }
    }
}

void TAfCustomSerialPort::UpdateLimits()
{
    if (flowControl_ == fwNone) {
        xOnLim_ = 0;
        xOffLim_ = 0;
    } else {
        // XON at a quarter of the input buffer, XOFF at the remaining three quarters: 4096 gives
        // 1024 and 3072.
        xOnLim_ = uint16_t(inBufSize_ / 4);
        xOffLim_ = uint16_t(inBufSize_ - xOnLim_);
    }
}

// ---------------------------------------------------------------- properties

void TAfCustomSerialPort::SetBaudRate(TAfBaudrate value)
{
    if (value == baudRate_)
        return;
    baudRate_ = value;
    // A fixed rate drops the user rate to 0; SetUserBaudRate does the reverse and selects brUser.
    if (value != brUser)
        userBaudRate_ = 0;
    UpdateDCB();
}

void TAfCustomSerialPort::SetUserBaudRate(int value)
{
    if (value == userBaudRate_)
        return;
    userBaudRate_ = value;
    baudRate_ = brUser;
    UpdateDCB();
}

void TAfCustomSerialPort::SetDatabits(TAfDatabits value)
{
    if (value == databits_)
        return;
    databits_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetParity(TAfParity value)
{
    if (value == parity_)
        return;
    parity_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetStopbits(TAfStopbits value)
{
    if (value == stopbits_)
        return;
    stopbits_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetOptions(TAfComOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetXOnChar(char value)
{
    if (value == xOnChar_)
        return;
    xOnChar_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetXOffChar(char value)
{
    if (value == xOffChar_)
        return;
    xOffChar_ = value;
    UpdateDCB();
}

void TAfCustomSerialPort::SetFlowControl(TAfFlowControl value)
{
    if (value == flowControl_)
        return;
    flowControl_ = value;
    UpdateLimits();
    UpdateDCB();
}

void TAfCustomSerialPort::SetInBufSize(int value)
{
    if (value == inBufSize_)
        return;
    // Throws EAfComPortError while open: the buffer sizes reach the core only in PrepareCore,
    // before it opens.
    CheckClosed();
    inBufSize_ = value;
    UpdateLimits();
}

void TAfCustomSerialPort::SetOutBufSize(int value)
{
    if (value == outBufSize_)
        return;
    CheckClosed();
    outBufSize_ = value;
}

void TAfCustomSerialPort::SetXOnLim(uint16_t value)
{
    if (value == xOnLim_)
        return;
    xOnLim_ = value;
    // The two limits are kept summing to inBufSize_, e.g. 4096 with XOnLim 1000 gives XOffLim
    // 3096.
    xOffLim_ = uint16_t(inBufSize_ - value);
}

void TAfCustomSerialPort::SetXOffLim(uint16_t value)
{
    if (value == xOffLim_)
        return;
    xOffLim_ = value;
    xOnLim_ = uint16_t(inBufSize_ - value);
}

void TAfCustomSerialPort::SetDTR(bool value)
{
    if (value == dtr_)
        return;
    // While the core runs, the line is switched on the device at once; otherwise only the flag
    // changes, and it enters the record at the next UpdateDCB.
    if (core_->Running())
        core_->EscapeFunction(value ? SETDTR : CLRDTR);
    dtr_ = value;
}

void TAfCustomSerialPort::SetRTS(bool value)
{
    if (value == rts_)
        return;
    if (core_->Running())
        core_->EscapeFunction(value ? SETRTS : CLRRTS);
    rts_ = value;
}

// ---------------------------------------------------------------- operations

void TAfCustomSerialPort::PrepareCore()
{
    // Leftover events of an earlier session are dropped and deliveries re-enabled before the core
    // opens, since its event thread may hand over at once.
    pending_.Clear();
    SafeSyncEnable(syncId_, true);
    core_->SetDCB(dcb_);
    core_->SetInBufSize(inBufSize_);
    core_->SetOutBufSize(outBufSize_);
    core_->SetEventThreadPriority(eventThreadPriority_);
    core_->SetWriteThreadPriority(writeThreadPriority_);
    // Clearing suspended_ lets reads, writes and core events through again.
    suspended_ = false;
}

void TAfCustomSerialPort::Open()
{
    if (!core_->Active()) {
        // Stops the reconnection timer so no attempt touches the core this open sets up.
        StopReconnect();
        PrepareCore();
        OpenPort();
        if (OnPortOpen)
            OnPortOpen(this);
    }
    // The base open runs even when the core was already active.
    TAfDataDispConnComponent::Open();
}

void TAfCustomSerialPort::Close()
{
    StopReconnect();
    // While suspended_ is set, reads and writes do nothing and WorkerEvent drops the core's
    // events; the Resume guard clears it again however Close is left, including by an exception.
    suspended_ = true;
    struct Resume {
        std::atomic<bool>& flag;
        ~Resume() { flag = false; }
    } resume{suspended_};
    TAfDataDispConnComponent::Close();
    // Disabled first: a hand-over in flight returns at once, so the event
    // thread can be joined.
    SafeSyncEnable(syncId_, false);
    core_->CloseComPort();
    pending_.Clear();  // the closed port's events are not delivered later
    if (OnPortClose)
        OnPortClose(this);
}

bool TAfCustomSerialPort::IsOpen() const
{
    // core_ is empty once the destructor has reset it.
    return core_ && core_->Active();
}

void TAfCustomSerialPort::CheckClosed()
{
    if (IsOpen())
        RaiseError("Port is not closed");
}

void TAfCustomSerialPort::RaiseError(const std::string& Msg)
{
    // The message reads "<object name> - <Msg> ", e.g. "port1 - Port is not closed ".
    throw EAfComPortError(rtl::Format("%s - %s ", objectName().toStdString().c_str(), Msg.c_str()));
}

std::string TAfCustomSerialPort::ReadString()
{
    std::string s;
    // Joins the timed pieces in order, dropping their arrival times.
    for (TAfReceived& piece : ReadReceived())
        s += piece.bytes;
    return s;
}

std::vector<TAfReceived> TAfCustomSerialPort::ReadReceived()
{
    if (suspended_)
        return {};
    // Reads as many bytes as the device reports waiting right now; nothing when suspended or when
    // none waits.
    const uint32_t waiting = core_->GetComStat().cbInQue;
    if (!waiting)
        return {};
    std::string s(waiting, '\0');
    TAfComPortCore::TArrivals arrivals;
    // Fewer bytes than counted (a failed read) must not come back as zeros.
    const int n = core_->ReadData(s.data(), int(waiting), arrivals);
    std::vector<TAfReceived> pieces;
    int from = 0;
    // Each arrival is (end offset, time), and the bytes from the previous end up to it form one
    // piece. E.g. 10 bytes with arrivals (4, t1) and (10, t2) give 4 bytes at t1 and 6 at t2; with
    // n = -1 no piece is kept.
    for (const auto& [end, at] : arrivals) {
        if (end > from && end <= std::max(n, 0))
            pieces.push_back({s.substr(size_t(from), size_t(end - from)), at});
        from = end;
    }
    return pieces;
}

void TAfCustomSerialPort::WriteData(const void* Data, int Count)
{
    // A suspended port drops the write silently.
    if (suspended_)
        return;
    // The core refuses the whole write when it is not running or its queue lacks room, e.g. 300
    // bytes with 200 free raise an error naming both counts.
    if (!core_->WriteData(Data, Count))
        RaiseError(rtl::Format("Write data error [requested: %d, free: %d]", Count, OutBufFree()));
}

void TAfCustomSerialPort::WriteString(const std::string& S)
{
    if (!S.empty())
        WriteData(S.data(), int(S.size()));
}

int TAfCustomSerialPort::OutBufFree()
{
    return core_->OutBufFree();
}

// ---------------------------------------------------------------- reconnection

void TAfCustomSerialPort::SetReconnect(bool value)
{
    reconnect_ = value;
    if (!value)
        StopReconnect();
}

void TAfCustomSerialPort::BeginReconnect()
{
    // Only an open port whose core reports the device lost, with reconnection on and no attempt
    // running, starts reconnecting.
    if (!reconnect_ || reconnecting_ || !core_->Active() || !core_->DeviceLost())
        return;
    // Closed as Close does, but the port number stays and OnPortClose is not
    // fired: the user did not close it.
    suspended_ = true;
    SafeSyncEnable(syncId_, false);
    core_->CloseComPort();
    pending_.Clear();
    // suspended_ is cleared again so the events of a reopened core are accepted.
    suspended_ = false;
    reconnecting_ = true;
    // The timer is created once, owned by this object, and reused for later reconnections.
    if (!reconnectTimer_) {
        reconnectTimer_ = new QTimer(this);
        reconnectTimer_->setInterval(kReconnectInterval);
        QObject::connect(reconnectTimer_, &QTimer::timeout, this, [this] { TryReconnect(); });
    }
    reconnectTimer_->start();
    if (OnDeviceLost)
        OnDeviceLost(this);
}

void TAfCustomSerialPort::TryReconnect()
{
    if (!reconnecting_)
        return;
    bool reopened = false;
    try {
        // PrepareCore re-enables deliveries for the attempt; a failed attempt disables them again
        // until the next tick.
        PrepareCore();
        // The device that was lost, by the path it was opened on: had its
        // COM link gone meanwhile, the number would name another device.
        reopened = core_->ReopenComPort();
    } catch (const EAfComPortCoreError&) {
        // not there yet (or held by another): the next attempt in a second
    }
    if (!reopened) {
        SafeSyncEnable(syncId_, false);
        return;
    }
    // Success stops the timer; OnDeviceBack fires instead of OnPortOpen.
    StopReconnect();
    if (OnDeviceBack)
        OnDeviceBack(this);
}

void TAfCustomSerialPort::StopReconnect()
{
    reconnecting_ = false;
    if (reconnectTimer_)
        reconnectTimer_->stop();
}

// ---------------------------------------------------------------- events

void TAfCustomSerialPort::WorkerEvent(TAfCoreEvent kind, uint32_t data, std::exception_ptr error)
{
    // Runs on the core's event thread; events of a closing or destroyed port are dropped.
    if (suspended_ || destroying_)
        return;
    // With OnNonSyncEvent set, every kind but exceptions is handled on the event thread and never
    // queued; exceptions still go to the GUI thread.
    if (kind != ceException && OnNonSyncEvent) {
        OnNonSyncEvent(this, kind, data);
        return;
    }
    HandOver(kind, data, std::move(error));
}

void TAfCustomSerialPort::HandOver(TAfCoreEvent kind, uint32_t data, std::exception_ptr error)
{
    // Push refuses only when the queue is at kBound and the event cannot be folded into the
    // newest.
    if (!pending_.Push({kind, data, error})) {
        // The GUI thread has not answered for minutes: say at least here
        // what could not be handed over.
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                rtl::PrintCurrentException();
            }
        }
        std::fprintf(stderr, "lotvel: %s: the GUI thread does not answer, a port event was dropped\n",
                     objectName().toStdString().c_str());
    }
    // The core outlives this wait (its destructor joins this thread), while
    // core_ itself is already empty when the port is being destroyed.
    TAfComPortCore* core = core_.get();
    // Asks the GUI thread for one delivery, waiting up to kHandOverTimeOut and timing new input
    // every kArrivalWatch ms meanwhile. On time-out the event stays queued and EAbort, which the
    // event thread treats as a silent abort, ends this event's handling.
    if (!SafeSyncSend(syncId_, kHandOverTimeOut, [core] { core->NoteArrivals(); }, kArrivalWatch))
        throw rtl::EAbort();
}

void TAfCustomSerialPort::GuiEvent()
{
    // One delivery takes one event, also when it is not dispatched.
    TAfPendingEvents::Event event;
    // A delivery after Close or during destruction only discards the event.
    if (!pending_.Pop(event) || suspended_ || destroying_)
        return;
    const TAfCoreEvent kind = event.kind;
    const uint32_t data = event.data;
    std::exception_ptr error = std::move(event.error);
    // OnSyncEvent sees every event first, then the kind-specific handlers run.
    if (OnSyncEvent)
        OnSyncEvent(this, kind, data);
    switch (kind) {
    case ceOutBufFree:
        if (OnOutBufFree)
            OnOutBufFree(this);
        break;
    case ceCommEvent: {
        // The count passed is what the device holds now, not a figure carried by the event.
        if ((data & EV_RXCHAR) && OnDataRecived)
            OnDataRecived(this, int(core_->GetComStat().cbInQue));
        // Taken on every comm event, which resets the core's accumulated errors, and passed to
        // OnLineError only when the mask has EV_ERR.
        const uint32_t errors = core_->TakeLineErrors();
        if ((data & EV_ERR) && OnLineError)
            OnLineError(this, errors);
        if ((data & EV_CTS) && OnCTSChanged)
            OnCTSChanged(this);
        if ((data & EV_DSR) && OnDSRChanged)
            OnDSRChanged(this);
        if ((data & EV_RING) && OnRINGDetected)
            OnRINGDetected(this);
        if ((data & EV_RLSD) && OnRLSDChanged)
            OnRLSDChanged(this);
        // Closing the core here would wait for the event thread, which waits
        // for this handler: the reconnection begins once it has returned.
        if (reconnect_ && core_->DeviceLost())
            QMetaObject::invokeMethod(this, [this] { BeginReconnect(); }, Qt::QueuedConnection);
        break;
    }
    case ceDataAvailable:
        if (OnDataRecived)
            OnDataRecived(this, int(data));
        break;
    case ceException:
        // A worker's exception is rethrown here, on the GUI thread, out of GuiEvent.
        if (error)
            std::rethrow_exception(error);
        break;
    }
}

// ---------------------------------------------------------------- pending events

bool TAfPendingEvents::Push(Event event)
{
    std::lock_guard lock(lock_);
    // Below kBound every event is appended.
    if (events_.size() < kBound) {
        events_.push_back(std::move(event));
        return true;
    }
    Event& newest = events_.back();
    // Maps an event to a comm mask: a comm event's own, EV_RXCHAR for available data, 0 for the
    // rest.
    const auto asComm = [](const Event& e) {
        return e.kind == ceCommEvent ? e.data : e.kind == ceDataAvailable ? EV_RXCHAR : 0;
    };
    if (asComm(newest) && asComm(event)) {
        // E.g. newest ceDataAvailable with 12 bytes plus ceCommEvent EV_CTS become one ceCommEvent
        // with EV_RXCHAR | EV_CTS; the count is lost, but the handler reads what waits.
        newest = {ceCommEvent, asComm(newest) | asComm(event), nullptr};
        return true;
    }
    // A second ceOutBufFree counts as accepted without being queued; any other event is refused.
    return event.kind == ceOutBufFree && newest.kind == ceOutBufFree;
}

bool TAfPendingEvents::Pop(Event& event)
{
    std::lock_guard lock(lock_);
    if (events_.empty())
        return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

void TAfPendingEvents::Clear()
{
    std::lock_guard lock(lock_);
    events_.clear();
}

size_t TAfPendingEvents::Size()
{
    std::lock_guard lock(lock_);
    return events_.size();
}

// ---------------------------------------------------------------- ports

void TAfCustomComPort::OpenPort()
{
    // The busy cursor is shown only under a QGuiApplication; the guard restores it even when
    // OpenCore throws.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    struct RestoreCursor {
        bool gui;
        ~RestoreCursor()
        {
            if (gui)
                QGuiApplication::restoreOverrideCursor();
        }
    } restore{gui};
    OpenCore();
}

void TAfCustomComPort::OpenCore()
{
    Core().OpenComPort(comNumber_);
}

void TAfComPort::SetComNumber(uint16_t value)
{
    if (value == comNumber_)
        return;
    // While open, the port is closed, renumbered and reopened, firing OnPortClose and OnPortOpen.
    if (IsOpen()) {
        Close();
        comNumber_ = value;
        Open();
    } else {
        comNumber_ = value;
    }
}
