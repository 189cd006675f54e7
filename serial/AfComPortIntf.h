// The slice of the serial port component that the survey form uses. The
// threaded port (TAfComPort) implements it; any byte source that honours it
// can stand behind the form.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

enum TAfBaudrate : uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br256000, brUser
};

// (Sender, Count): Count is the number of bytes waiting when the event is
// delivered; it may be 0 when an earlier handler already took them.
using TAfCPTDataReceivedEvent = std::function<void(QObject* Sender, int Count)>;
// (Sender, Errors): line-error flags (CE_...); CE_IOE when the device went
// away, as when a USB receiver is unplugged.
using TAfCPTErrorEvent = std::function<void(QObject* Sender, uint32_t Errors)>;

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

    // Called on the GUI thread, one call at a time, after bytes arrived.
    TAfCPTDataReceivedEvent OnDataRecived;
    // Called on the GUI thread after line errors; fired only when assigned.
    TAfCPTErrorEvent OnLineError;
};
