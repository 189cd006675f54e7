// The serial port component: configured through properties, opened and
// closed by the caller, reporting received data and line changes through
// event handlers that run on the GUI thread. It wraps one TAfComPortCore,
// turns its properties into the device-control record and relays the
// core's events from the event thread to the GUI thread through the
// hand-over (AfSafeSync).
#pragma once

#include "AfComPortCore.h"
#include "AfDataDispatcher.h"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

class QTimer;

enum TAfParity : uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TAfDatabits : uint8_t { db4, db5, db6, db7, db8 };
enum TAfStopbits : uint8_t { sbOne, sbOneAndHalf, sbTwo };
enum TAfFlowControl : uint8_t { fwNone, fwXOnXOff, fwRtsCts, fwDtrDsr };
enum TAfComOption : uint8_t { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coStripNull };
// A set of TAfComOption, one bit per option.
using TAfComOptions = uint8_t;
constexpr TAfComOptions AfComOption(TAfComOption o) { return TAfComOptions(1u << o); }

using TAfCPTCoreEvent = std::function<void(QObject* Sender, TAfCoreEvent EventKind, uint32_t Data)>;

class EAfComPortError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// The events on their way from the event thread to the GUI thread, oldest
// first. Each hand-over queues its event and asks the GUI thread for one
// delivery; each delivery takes the oldest event. A hand-over that timed out
// leaves its event queued for the late delivery, so no event is lost or
// delivered twice, and they arrive in the order they happened.
//
// The queue only grows while the GUI thread does not answer, by one event
// per timed-out hand-over (2 s each). At kBound events a new one is folded
// into the newest, so the order stays: input and line events merge into one
// comm event with both masks (the handlers read what waits and take the
// accumulated line errors then, so nothing they report is lost), a second
// drained-queue report in a row says nothing new. Anything else (an
// exception, or another kind behind a full queue) is refused; the caller
// then writes it to standard error.
class TAfPendingEvents {
public:
    struct Event {
        TAfCoreEvent kind = ceOutBufFree;
        uint32_t data = 0;
        std::exception_ptr error;
    };
    static constexpr size_t kBound = 64;

    // False when the event was refused (bound reached, nothing to fold into).
    bool Push(Event event);
    // The oldest event; false when none waits.
    bool Pop(Event& event);
    void Clear();
    size_t Size();

private:
    std::mutex lock_;  // the event thread pushes, the GUI thread pops
    std::deque<Event> events_;
};

class TAfCustomSerialPort : public TAfDataDispConnComponent {
public:
    explicit TAfCustomSerialPort(QObject* Owner = nullptr);
    ~TAfCustomSerialPort() override;

    // After the owner has set the initial property values.
    void Loaded();

    void Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::string ReadString() override;
    std::vector<TAfReceived> ReadReceived() override;
    void WriteData(const void* Data, int Count) override;
    void WriteString(const std::string& S) override;
    int OutBufFree();

    void SetReconnect(bool value) override;
    bool Reconnect() const { return reconnect_; }
    bool Reconnecting() const override { return reconnecting_; }

    bool AutoOpen() const { return autoOpen_; }
    void SetAutoOpen(bool value) { autoOpen_ = value; }
    TAfBaudrate BaudRate() const override { return baudRate_; }
    void SetBaudRate(TAfBaudrate value) override;
    TAfDatabits Databits() const { return databits_; }
    void SetDatabits(TAfDatabits value);
    bool DTR() const { return dtr_; }
    void SetDTR(bool value);
    TThreadPriority EventThreadPriority() const { return eventThreadPriority_; }
    void SetEventThreadPriority(TThreadPriority value) { eventThreadPriority_ = value; }
    TAfFlowControl FlowControl() const { return flowControl_; }
    void SetFlowControl(TAfFlowControl value);
    int InBufSize() const override { return inBufSize_; }
    void SetInBufSize(int value) override;
    TAfComOptions Options() const { return options_; }
    void SetOptions(TAfComOptions value);
    int OutBufSize() const { return outBufSize_; }
    void SetOutBufSize(int value);
    TAfParity Parity() const { return parity_; }
    void SetParity(TAfParity value);
    bool RTS() const { return rts_; }
    void SetRTS(bool value);
    TAfStopbits Stopbits() const { return stopbits_; }
    void SetStopbits(TAfStopbits value);
    int UserBaudRate() const { return userBaudRate_; }
    void SetUserBaudRate(int value);
    TThreadPriority WriteThreadPriority() const { return writeThreadPriority_; }
    void SetWriteThreadPriority(TThreadPriority value) { writeThreadPriority_ = value; }
    char XOnChar() const { return xOnChar_; }
    void SetXOnChar(char value);
    char XOffChar() const { return xOffChar_; }
    void SetXOffChar(char value);
    uint16_t XOnLim() const { return xOnLim_; }
    void SetXOnLim(uint16_t value);
    uint16_t XOffLim() const { return xOffLim_; }
    void SetXOffLim(uint16_t value);

    // The record last built from the properties, and the core under them.
    const TAfDCB& DCB() const { return dcb_; }
    TAfComPortCore& Core() { return *core_; }
    uint32_t SyncID() const { return syncId_; }

    // Events (OnDataRecived and OnLineError come with the port interface).
    // All run on the GUI thread but OnNonSyncEvent, which runs on the
    // port's event thread and must not touch the GUI.
    TNotifyEvent OnCTSChanged;
    TNotifyEvent OnDSRChanged;
    TNotifyEvent OnRLSDChanged;
    TNotifyEvent OnRINGDetected;
    TNotifyEvent OnOutBufFree;
    TAfCPTCoreEvent OnNonSyncEvent;
    TNotifyEvent OnPortClose;
    TNotifyEvent OnPortOpen;
    TAfCPTCoreEvent OnSyncEvent;

protected:
    // Opens the core under a wait indication.
    virtual void OpenPort() = 0;
    // Opens the core on the port's device (OpenPort's open, and each
    // reconnection attempt, which shows nothing).
    virtual void OpenCore() = 0;
    virtual void RaiseError(const std::string& Msg);
    void CheckClosed();
    void UpdateDCB();

private:
    void UpdateLimits();
    void WorkerEvent(TAfCoreEvent kind, uint32_t data, std::exception_ptr error);
    void HandOver(TAfCoreEvent kind, uint32_t data, std::exception_ptr error);
    void GuiEvent();
    // Hands the core its settings before it opens.
    void PrepareCore();
    // The device went away: closes the core and starts the attempts.
    void BeginReconnect();
    void TryReconnect();
    void StopReconnect();

    bool autoOpen_ = false;
    TAfBaudrate baudRate_ = br115200;
    std::atomic<bool> suspended_{false};
    std::unique_ptr<TAfComPortCore> core_;
    TAfDatabits databits_ = db8;
    TAfDCB dcb_;
    bool dtr_ = true;
    TThreadPriority eventThreadPriority_ = tpNormal;
    TAfFlowControl flowControl_ = fwNone;
    int inBufSize_ = 4096;
    TAfComOptions options_ = 0;
    int outBufSize_ = 2048;
    TAfParity parity_ = paNone;
    bool rts_ = true;
    TAfStopbits stopbits_ = sbOne;
    uint32_t syncId_ = 0;
    int userBaudRate_ = 0;
    char xOnChar_ = 17;
    char xOffChar_ = 19;
    uint16_t xOnLim_ = 0;
    uint16_t xOffLim_ = 0;
    // The events in hand-over: queued by the event thread, taken by the GUI
    // thread one per delivery.
    TAfPendingEvents pending_;
    TThreadPriority writeThreadPriority_ = tpHighest;
    std::atomic<bool> destroying_{false};
    bool reconnect_ = false;
    bool reconnecting_ = false;
    QTimer* reconnectTimer_ = nullptr;  // created with the first reconnection
};

class TAfCustomComPort : public TAfCustomSerialPort {
public:
    using TAfCustomSerialPort::TAfCustomSerialPort;

    uint16_t ComNumber() const override { return comNumber_; }
    void SetComNumber(uint16_t value) override { comNumber_ = value; }

protected:
    // Opens the core on ComNumber under a busy cursor.
    void OpenPort() override;
    void OpenCore() override;

    uint16_t comNumber_ = 0;
};

class TAfComPort : public TAfCustomComPort {
public:
    using TAfCustomComPort::TAfCustomComPort;

    // While open: closes, takes the number and opens again.
    void SetComNumber(uint16_t value) override;
};
