// A scriptable in-memory byte source behind the serial port interface, for
// tests: chunks are delivered on demand, opening can be made to fail (with
// the port left open or closed), and a port can answer the modem probe.
#pragma once

#include "AfComPortIntf.h"

#include <map>
#include <string>
#include <vector>

class FakeComPort : public IAfComPort {
public:
    enum class Device {
        Receiver,        // opens; silent until bytes are delivered
        Modem,           // opens; answers "OK" to "AT"
        Missing,         // open raises "Invalid port number (COM%d)"
        Busy,            // open raises "Can't open device COM%d", port closed
        FailsButOpens,   // open raises, yet the port is open afterwards
        Forbidden,       // open raises "Can't open device COM%d": no permission
                         //   (/dev/ttyUSB0, group dialout)
    };

    explicit FakeComPort(QObject* owner = nullptr) : IAfComPort(owner) {}

    // Devices not set are receivers.
    void SetDevice(int comNumber, Device device) { devices_[comNumber] = device; }

    // Bytes arriving on the line: queued and reported through OnDataRecived
    // while the port is open; dropped while it is closed.
    void Deliver(const std::string& bytes);
    // Bytes that arrived at `at` (the port timed them then; the GUI thread
    // reads them when OnDataRecived runs).
    void Deliver(const std::string& bytes, std::chrono::system_clock::time_point at);
    // Bytes that arrive while nobody reads: queued with their time, and
    // reported by the next Deliver (a GUI thread busy meanwhile).
    void Arrive(const std::string& bytes, std::chrono::system_clock::time_point at);
    // Line errors reported through OnLineError while the port is open
    // (CE_IOE: the device went away).
    void ReportLineError(uint32_t errors);

    // The device goes away: CE_IOE reported; with reconnection on, the port
    // closes and reconnects (OnDeviceLost) until DeviceBack.
    void LoseDevice();
    void DeviceBack();

    // Everything written since the last open, per port number.
    const std::vector<std::string>& Written() const { return written_; }
    int OpenCount() const { return openCount_; }
    int CloseCount() const { return closeCount_; }

    uint16_t ComNumber() const override { return comNumber_; }
    void SetComNumber(uint16_t value) override { comNumber_ = value; }
    TAfBaudrate BaudRate() const override { return baudRate_; }
    void SetBaudRate(TAfBaudrate value) override { baudRate_ = value; }
    int InBufSize() const override { return inBufSize_; }
    void SetInBufSize(int value) override { inBufSize_ = value; }

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void WriteString(const std::string& S) override;
    void SetReconnect(bool value) override { reconnect_ = value; }
    bool Reconnect() const { return reconnect_; }
    bool Reconnecting() const override { return reconnecting_; }
    std::string ReadString() override;
    std::vector<TAfReceived> ReadReceived() override;

private:
    Device DeviceAt(int n) const;

    std::map<int, Device> devices_;
    std::vector<std::string> written_;
    std::vector<TAfReceived> input_;
    uint16_t comNumber_ = 0;
    TAfBaudrate baudRate_ = br115200;
    int inBufSize_ = 4096;
    bool open_ = false;
    bool reconnect_ = false;
    bool reconnecting_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
};
