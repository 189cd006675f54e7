// Private part of the serial port core: the worker threads and the platform
// layer (terminal devices, wake-up descriptors, thread scheduling) they sit
// on. The platform layer is implemented once, in AfComPortCore_unix.cpp.
#pragma once

#include "AfComPortCore.h"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <initializer_list>
#include <thread>

// An event a worker can wait on together with the device: an eventfd.
// A manual-reset event stays set until Reset; an auto-reset event is reset
// by the wait that sees it.
struct TAfPlatformEvent {
    enum Kind { Manual, Auto };
    explicit TAfPlatformEvent(Kind kind);
    ~TAfPlatformEvent();
    TAfPlatformEvent(const TAfPlatformEvent&) = delete;
    TAfPlatformEvent& operator=(const TAfPlatformEvent&) = delete;

    void Set();
    void Reset();
    // Waits at most TimeOut ms (-1: no limit); true when set.
    bool Wait(int TimeOut);
    // After a wait on Fd said it is readable: whether the event is set, and
    // for an auto-reset event, resets it.
    bool Take();
    int Fd() const { return fd_; }

private:
    Kind kind_;
    int fd_;
};

// One entry of a multiple wait: a descriptor and the readiness wanted.
struct TAfWaitObject {
    int fd;
    short events;
};
// Waits for any of the objects, at most TimeOut ms (-1: no limit). Returns
// the index of the first ready one, -1 on time-out. revents gets what the
// ready object reported. More than kMaxWaitObjects objects raise
// std::length_error.
inline constexpr size_t kMaxWaitObjects = 8;
int WaitForObjects(std::initializer_list<TAfWaitObject> objects, int TimeOut, short* revents = nullptr);

// Platform state of an open device, owned by the core.
struct TAfDeviceState {
    termios original{};         // restored on close
    bool haveOriginal = false;
    struct Counters {           // the driver's error counters, when it has them
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    // Two readers compare the counters, each against its own last look: the
    // status query (GetComStat, TakeLineErrors), which gathers the flags,
    // and the event thread's poll, which raises EV_ERR. A status query the
    // data handler makes must not hide a change from the poll.
    Counters statusCounters;
    Counters pollCounters;
    bool haveCounters = false;
    int modemLines = 0;         // last line state seen, when the driver has it
    bool haveModemLines = false;
};

namespace afplatform {

// The terminal device that COM n names: the link lotvel/ports/comN in the
// user's configuration folder when it exists, else /dev/ttyS(n-1).
std::string DevicePath(int comNumber);

// Why an open failed, from its errno (ENOENT, EACCES, EBUSY ...).
TAfOpenFailure OpenFailureOf(int error);
// Opens non-blocking, without controlling terminal, exclusive, and saves the
// original settings. Returns the descriptor, or -1 with why, the link's
// target and the device's group filled in.
int OpenDevice(const std::string& path, TAfDeviceState& state, EAfComPortCoreError::Details& failure);
// Restores the original settings and closes the descriptor.
void CloseDevice(int& fd, TAfDeviceState& state);

bool SetTimeouts(int fd);
bool SetupQueues(int fd, int inSize, int outSize);
// The single place where line settings reach the device: applies the record
// as termios and checks that the device took it.
bool ApplyDCB(int fd, const TAfDCB& dcb);
// The device's current settings over the fields termios knows.
bool ReadDCB(int fd, TAfDCB& dcb);
// termios from a record; false when termios cannot express it.
bool DCBToTermios(const TAfDCB& dcb, termios& t, speed_t& standardSpeed);

bool QueueCounts(int fd, uint32_t& in, uint32_t& out);
// Error flags (CE_...) since the counters were last compared with baseline
// (one of state's two); the baseline becomes the counters now.
uint32_t TakeCounterErrors(int fd, const TAfDeviceState& state, TAfDeviceState::Counters& baseline);
// Modem-line changes (EV_CTS, EV_DSR, EV_RLSD, EV_RING) since the last call.
uint32_t TakeLineChanges(int fd, TAfDeviceState& state);
bool Escape(int fd, uint32_t code);
enum PurgeWhat { PurgeInput = 1, PurgeOutput = 2 };
bool Purge(int fd, int what);
// Bytes read (0 when nothing waits), -1 on failure.
int ReadSome(int fd, void* buffer, int count);
// Bytes written (0 when the device takes nothing now), -1 on failure.
int WriteSome(int fd, const void* buffer, int count);
// True when errno of the last failure says the device is gone.
bool DeviceGone(int error);

pid_t CurrentThreadId();
// False for a level outside tpIdle..tpTimeCritical, changing nothing.
bool SetThreadPriority(pid_t tid, TThreadPriority priority);

}  // namespace afplatform

// Base of the two worker threads: started explicitly once the subclass is
// set up, stopped by StopThread (which on the GUI thread keeps serving
// hand-overs while it waits for the end).
class TAfComPortCoreThread {
public:
    TAfComPortCoreThread(TAfComPortCore& core, int handle);
    virtual ~TAfComPortCoreThread();

    void Start();
    virtual void HandleException(std::exception_ptr error);
    virtual void StopThread();
    bool SetPriority(TThreadPriority priority);

protected:
    virtual void Execute() = 0;
    // Any exception but the silent abort.
    static bool IsReportable(const std::exception_ptr& error);
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    TAfComPortCore& Core;
    const int Handle;
    TAfPlatformEvent CloseEvent{TAfPlatformEvent::Manual};

private:
    void Run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<pid_t> tid_{0};
};

class TAfComPortEventThread : public TAfComPortCoreThread {
public:
    TAfComPortEventThread(TAfComPortCore& core, int handle);
    void HandleException(std::exception_ptr error) override;
    void StopThread() override;
    // The read of ReadData (the core holds StateLock).
    int Read(void* buffer, int count);

protected:
    void Execute() override;

private:
    enum class WaitResult { Close, CommEvent, OutBufFree, TimeOut };
    // The input when a comm wait ended: bytes queued, and bytes the owner
    // had read by then.
    struct InputMark {
        uint32_t queued = 0;
        uint64_t read = 0;
    };
    InputMark TakeInputMark();
    // True when the wait completes at once (eventMask_ set).
    bool StartCommWait();
    WaitResult WaitCommEvent(int timeOut);
    // Modem-line changes and line errors since the poll last looked (EV_...).
    uint32_t TakeLineEvents();
    void HandleCommEvent();
    void FireCoreEvent(TAfCoreEvent kind, uint32_t data, std::exception_ptr error = nullptr);
    bool DeviceLost();

    uint32_t eventMask_ = 0;  // mask of the last completed comm wait
    bool pending_ = false;
    // When the line states and error counters are compared next: every
    // 200 ms, also while input keeps ending the waits sooner.
    std::chrono::steady_clock::time_point linePollDue_;
    // The outstanding comm wait: armed with the input count seen at its
    // start, so that only bytes arriving after it complete it.
    bool armed_ = false;
    uint32_t baseline_ = 0;
    InputMark mark_;
    TAfCoreEventHandler onCoreEvent_;  // copy, switched off by StopThread
    std::atomic<bool> handlerEnabled_{true};
};

class TAfComPortWriteThread : public TAfComPortCoreThread {
public:
    TAfComPortWriteThread(TAfComPortCore& core, int handle, int queueSize);
    bool QueueData(const void* data, int count);
    bool PurgeOutput();
    int Free();
    void StopThread() override;

protected:
    void Execute() override;

private:
    void WriteChunk();
    void WriteCompletion(int written, int chunk);

    TAfPlatformEvent acknowledge_{TAfPlatformEvent::Auto};
    TAfPlatformEvent purgeRequest_{TAfPlatformEvent::Auto};
    TAfPlatformEvent dataReady_{TAfPlatformEvent::Auto};
    TAfCircularBuffer queue_;
};
