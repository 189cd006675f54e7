/*
 * Simulates a serial port in memory for tests. Open looks up the kind of device set for the
 * current number and either throws the matching failure or opens, resetting the queues.
 * WriteString records what is written, and a modem queues an "OK" reply. Deliver and Arrive queue
 * timed chunks, and Deliver reports the total waiting through OnDataRecived. ReadReceived and
 * ReadString drain the queue. LoseDevice and DeviceBack drive the reconnection state and its
 * callbacks.
 */
#include "FakeComPort.h"

#include "AfComPortCore.h"

#include <cerrno>

FakeComPort::Device FakeComPort::DeviceAt(int n) const
{
    auto it = devices_.find(n);
    // A number never passed to SetDevice behaves as a receiver.
    return it == devices_.end() ? Device::Receiver : it->second;
}

void FakeComPort::Open()
{
    // A second Open leaves the counts and queues untouched.
    if (open_)
        return;
    const int n = comNumber_;
    // COM n maps to /dev/ttyS(n-1), e.g. COM3 to /dev/ttyS2; the path only fills the failure
    // record.
    const std::string path = "/dev/ttyS" + std::to_string(n - 1);
    if (n <= 0 || DeviceAt(n) == Device::Missing)
        throw EAfComPortCoreError(rtl::Format("Invalid port number (COM%d)", n),
                                  {TAfOpenFailure::NoDevice, path, {}, {}, ENOENT});
    if (DeviceAt(n) == Device::Busy)
        throw EAfComPortCoreError(rtl::Format("Can't open device COM%d", n), {TAfOpenFailure::Busy, path, {}, {}, EBUSY});
    if (DeviceAt(n) == Device::Forbidden)
        throw EAfComPortCoreError(rtl::Format("Can't open device COM%d", n),
                                  {TAfOpenFailure::NoPermission, "/dev/ttyUSB0", {}, "dialout", EACCES});
    // The state is set before the FailsButOpens throw, so that device is left open, counted and
    // with empty queues.
    open_ = true;
    ++openCount_;
    written_.clear();
    input_.clear();
    if (DeviceAt(n) == Device::FailsButOpens)
        throw EAfComPortCoreError(rtl::Format("Error setting timeouts"));
}

void FakeComPort::Close()
{
    // Clearing reconnecting_ makes a later DeviceBack do nothing; a close is counted even when the
    // port was already closed.
    reconnecting_ = false;
    ++closeCount_;
    open_ = false;
    input_.clear();
}

void FakeComPort::Deliver(const std::string& bytes)
{
    Deliver(bytes, std::chrono::system_clock::now());
}

void FakeComPort::Deliver(const std::string& bytes, std::chrono::system_clock::time_point at)
{
    Arrive(bytes, at);
    // The count covers every queued chunk, including those from Arrive: Arrive "ab" then Deliver
    // "cde" reports 5.
    int waiting = 0;
    for (const TAfReceived& piece : input_)
        waiting += int(piece.bytes.size());
    // Nothing is reported when the queue is empty, e.g. on a closed port.
    if (waiting && OnDataRecived)
        OnDataRecived(this, waiting);
}

void FakeComPort::Arrive(const std::string& bytes, std::chrono::system_clock::time_point at)
{
    // Bytes on a closed port are dropped, and empty chunks are never queued.
    if (open_ && !bytes.empty())
        input_.push_back({bytes, at});
}

void FakeComPort::ReportLineError(uint32_t errors)
{
    if (open_ && OnLineError)
        OnLineError(this, errors);
}

void FakeComPort::WriteString(const std::string& S)
{
    if (!open_)
        throw rtl::Exception(rtl::Format("AfComPort1 - Write data error [requested: %d, free: %d] ",
                                         int(S.size()), 0));
    if (S.empty())
        return;
    written_.push_back(S);
    // Any write containing "AT" queues the reply without calling OnDataRecived; it is seen by the
    // next read or counted by the next Deliver.
    if (DeviceAt(comNumber_) == Device::Modem && S.find("AT") != std::string::npos)
        input_.push_back({"AT\r\r\nOK\r\n", std::chrono::system_clock::now()});
}

std::string FakeComPort::ReadString()
{
    std::string out;
    for (TAfReceived& piece : ReadReceived())
        out += piece.bytes;
    return out;
}

std::vector<TAfReceived> FakeComPort::ReadReceived()
{
    std::vector<TAfReceived> out;
    // The swap empties the queue and returns the chunks in arrival order.
    out.swap(input_);
    return out;
}

void FakeComPort::LoseDevice()
{
    // The I/O error is reported while the port is open, even with reconnection off.
    ReportLineError(CE_IOE);
    if (!open_ || !reconnect_)
        return;
    // The port closes without counting a close, unlike Close.
    open_ = false;
    input_.clear();
    reconnecting_ = true;
    if (OnDeviceLost)
        OnDeviceLost(this);
}

void FakeComPort::DeviceBack()
{
    if (!reconnecting_)
        return;
    reconnecting_ = false;
    // The queue stays empty from LoseDevice; written_ is kept.
    open_ = true;
    if (OnDeviceBack)
        OnDeviceBack(this);
}
