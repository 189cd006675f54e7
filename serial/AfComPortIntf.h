// The slice of the serial port component that the survey form uses. The
// threaded port (TAfComPort) implements it; any byte source that honours it
// can stand behind the form.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TAfBaudrate : uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br256000, brUser
};

// The line speeds receivers talk at, slowest first: NMEA 0183's own 4800
// baud and the faster ones today's receivers use.
struct TAfReceiverSpeed {
    int baud;
    TAfBaudrate rate;
};
inline constexpr TAfReceiverSpeed kReceiverSpeeds[] = {{4800, br4800},   {9600, br9600},   {19200, br19200},
                                                       {38400, br38400}, {57600, br57600}, {115200, br115200}};

// The rate of a receiver speed given in baud; false for any other number.
constexpr bool ReceiverBaudRate(int baud, TAfBaudrate& rate)
{
    for (const TAfReceiverSpeed& s : kReceiverSpeeds)
        if (s.baud == baud) {
            rate = s.rate;
            return true;
        }
    return false;
}

// Bytes as they came in: a piece of the input and when the port first saw
// it arrive, on the computer's clock. The GUI thread may read them much
// later; what they are paired by is when they came.
struct TAfReceived {
    std::string bytes;
    std::chrono::system_clock::time_point at;
};

// (Sender, Count): Count is the number of bytes waiting when the event is
// delivered; it may be 0 when an earlier handler already took them.
using TAfCPTDataReceivedEvent = std::function<void(QObject* Sender, int Count)>;
// (Sender, Errors): line-error flags (CE_...); CE_IOE when the device went
// away, as when a USB receiver is unplugged.
using TAfCPTErrorEvent = std::function<void(QObject* Sender, uint32_t Errors)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

class IAfComPort : public QObject {
public:
    using QObject::QObject;
    ~IAfComPort() override = default;

    virtual uint16_t ComNumber() const = 0;
    virtual void SetComNumber(uint16_t value) = 0;
    virtual TAfBaudrate BaudRate() const = 0;
    virtual void SetBaudRate(TAfBaudrate value) = 0;
    virtual int InBufSize() const = 0;
    virtual void SetInBufSize(int value) = 0;

    // Opens with the current settings; raises on failure. Whether the port
    // is open afterwards is told by IsOpen alone.
    virtual void Open() = 0;
    // Harmless on a closed port.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Queues the bytes of S for sending; an empty S sends nothing.
    virtual void WriteString(const std::string& S) = 0;
    // Every byte waiting at the moment of the call; the bytes are consumed.
    virtual std::string ReadString() = 0;
    // The same, in pieces by the time the bytes arrived, oldest first.
    virtual std::vector<TAfReceived> ReadReceived() = 0;

    // Reconnection: with it on, a device that goes away while open (a USB
    // receiver unplugged, the target of the port's link gone) is closed and
    // opened again on the same port number every ReconnectInterval ms until
    // it opens or Close is called. Off by default.
    static constexpr int kReconnectInterval = 1000;
    virtual void SetReconnect(bool value) = 0;
    // The device went away and the port is trying to open it again (IsOpen
    // is false meanwhile).
    virtual bool Reconnecting() const = 0;

    // Called on the GUI thread, one call at a time, after bytes arrived.
    TAfCPTDataReceivedEvent OnDataRecived;
    // Called on the GUI thread after line errors; fired only when assigned.
    TAfCPTErrorEvent OnLineError;
    // With reconnection on, on the GUI thread: the device went away and the
    // port begins to reopen it; the device opened again.
    TNotifyEvent OnDeviceLost;
    TNotifyEvent OnDeviceBack;
};
