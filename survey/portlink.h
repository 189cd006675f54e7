// One serial device the survey listens to (the receiver, the echo sounder):
// the port chosen by its name, opened at the chosen speed, probed for a
// modem, watched for silence, waited for while it is unplugged. Every byte
// the device sends (those of the probe too, once the probe finds no modem)
// goes to OnRaw and OnData with the time it came; what the user must read is
// left to the form.
#pragma once

#include "AfComPortIntf.h"
#include "rawrecord.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QTimer;

class TPortLink : public QObject {
public:
    // How a Connect ended.
    enum class Outcome {
        NoPort,      // the name names no port number: nothing opened
        OpenFailed,  // the port did not open: FailureText says why
        Modem,       // a modem answered the probe: not a device we read
        Receiving,   // open and listening
        Superseded,  // a newer Connect, Close or Shutdown took over meanwhile
    };

    // The link owns the port it is given; `device` is what the user plugs
    // in there, as refusals name it («приёмник», «эхолот»).
    explicit TPortLink(std::unique_ptr<IAfComPort> port, const QString& device, QObject* parent = nullptr);
    ~TPortLink() override;

    // Closes what is open and opens the port named `name` ("COM2") at `rate`,
    // then waits a watchdog tick (in the event loop) for a modem's answer.
    // Once a device is found the port waits for it on its number when it goes
    // away (reconnection).
    Outcome Connect(const QString& name, TAfBaudrate rate);
    // Closes the port and stops the watchdog; a waiting Connect returns.
    void Close();
    // The owner goes: every wait returns, nothing opens again; OnRawClosed is
    // the last call the link makes.
    void Shutdown();

    // The watchdog's second: after two silent seconds of a found device
    // OnSilent is called on every tick.
    void Tick();

    IAfComPort* Port() const { return port_; }
    QTimer* Timer() const { return timer_; }
    const QString& Name() const { return name_; }
    // The port as the raw record names it ("COM2").
    std::string RecordName() const;
    const QString& FailureText() const { return failure_; }
    // Open and listening (a device found, present or away).
    bool Receiving() const { return receiving_; }
    // The device went away (line error or unplugged) and has sent nothing since.
    bool Lost() const { return lost_; }
    int SilentTicks() const { return silentTicks_; }

    // Bytes the device sent, while receiving, the probe's included; `at` is
    // when they came (the port times them as they arrive, however late the
    // GUI thread reads them).
    std::function<void(const std::string& bytes, TRawClock::time_point at)> OnData;
    // The same bytes for the raw record, each piece before OnData has it.
    std::function<void(const std::string& bytes, TRawClock::time_point at)> OnRaw;
    // The port closed (the user's choice, the device gone): a line it left
    // unfinished will not be finished.
    std::function<void()> OnRawClosed;
    // Receiving or Lost changed.
    std::function<void()> OnState;
    // Silent for more than two seconds (each watchdog tick from then on).
    std::function<void()> OnSilent;
    // The device went away: `reconnecting` when the port now waits for it.
    std::function<void(bool reconnecting)> OnLost;
    // The same device opened again on the same number (no probe).
    std::function<void()> OnBack;

private:
    void DataReceived();
    // Gives pieces read to OnRaw and OnData.
    void Hand(const std::vector<TAfReceived>& pieces);
    void LineError(uint32_t errors);
    void DeviceLost();
    void DeviceBack();
    void TellRawClosed();
    void SetState(bool receiving, bool lost);

    IAfComPort* port_;
    QTimer* timer_;
    QString device_;
    QString name_;
    QString failure_;
    bool receiving_ = false;
    bool lost_ = false;
    // The port was open to the raw record since its last close.
    bool rawOpen_ = false;
    int silentTicks_ = 0;
    // Counts Connect and Close calls: a call that waits in its probe while a
    // newer one starts leaves the port to the newer one.
    unsigned calls_ = 0;
    bool shutDown_ = false;
};

// Why the port did not open, for the user: "COM3 Порт занят" for a device
// another program holds (and for an error that does not say why); a device
// that is not there, one the user may not open (naming the group that
// gives access) and a path that is no serial port each in their own words.
// `device` names what should be plugged in («приёмник», «эхолот»).
QString PortOpenFailureText(const QString& portName, const std::exception& error,
                            const QString& device = QStringLiteral("приёмник"));

// The port number named by a port text: its trailing run of digits ("COM12"
// gives 12). False when the text does not end in a digit or the number
// cannot name a port.
bool PortNumberFromName(const QString& name, uint16_t& number);
