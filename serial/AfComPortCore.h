// Serial port core: owns one terminal device at a time and runs two worker
// threads per open port, an event thread that waits for line events and
// input, and a write thread that drains a fixed-size output queue.
// Everything a worker reports reaches the owner as a core event on the
// event thread (OnCoreEvent).
#pragma once

#include "AfCircularBuffer.h"
#include "rtl.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The link that points COM n at a terminal device: lotvel/ports/comN in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when
// neither is known. Without the link COM n is /dev/ttyS(n-1).
std::string ComLinkPath(int comNumber);

// The number of a port named "COMn", "comn" or "n" (1 to 65535, at most five
// digits); 0 for any other text.
uint16_t ComNumberOf(std::string_view name);

// Why a device did not open.
enum class TAfOpenFailure : uint8_t {
    None,          // the device opened (a later step of the sequence failed)
    NoDevice,      // nothing at the device's path, or no hardware behind it
    NoPermission,  // the user may not open it
    Busy,          // another program holds it
    NotSerial,     // the path names something that is no terminal device
    Other,
};

// Every failure of the port's open sequence. When the device itself did not
// open, the failure says why, which device it was (the path COM n names,
// and the link's target when that path is a link) and, for a device the
// user may not open, the group that may.
class EAfComPortCoreError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    struct Details {
        TAfOpenFailure failure = TAfOpenFailure::None;
        std::string path;    // the device path tried
        std::string target;  // where path leads when it is a link
        std::string group;   // the device's group (NoPermission)
        int error = 0;       // errno of the open
    };
    EAfComPortCoreError(const std::string& message, Details details)
        : rtl::Exception(message), details_(std::move(details))
    {
    }
    const Details& Reason() const { return details_; }

private:
    Details details_;
};

// What a core reports.
enum TAfCoreEvent : uint8_t {
    ceOutBufFree = 0,     // the write queue has drained; Data 0
    ceCommEvent = 1,      // Data: the comm event mask (EV_...)
    ceDataAvailable = 2,  // Data: bytes waiting in the input queue
    ceException = 3,      // the exception travels beside Data
};

// Comm events.
inline constexpr uint32_t EV_RXCHAR = 0x0001;
inline constexpr uint32_t EV_CTS = 0x0008;
inline constexpr uint32_t EV_DSR = 0x0010;
inline constexpr uint32_t EV_RLSD = 0x0020;
inline constexpr uint32_t EV_ERR = 0x0080;
inline constexpr uint32_t EV_RING = 0x0100;
inline constexpr uint32_t AF_EVENT_MASK = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_ERR | EV_RING;  // 441

// Line errors (GetComStat, TakeLineErrors, OnLineError).
inline constexpr uint32_t CE_RXOVER = 0x0001;
inline constexpr uint32_t CE_OVERRUN = 0x0002;
inline constexpr uint32_t CE_RXPARITY = 0x0004;
inline constexpr uint32_t CE_FRAME = 0x0008;
inline constexpr uint32_t CE_BREAK = 0x0010;
inline constexpr uint32_t CE_IOE = 0x0400;  // the device went away (unplugged)

// EscapeFunction codes.
inline constexpr uint32_t SETRTS = 3;
inline constexpr uint32_t CLRRTS = 4;
inline constexpr uint32_t SETDTR = 5;
inline constexpr uint32_t CLRDTR = 6;

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The device-control record: line settings as one 28-byte value.
struct TAfDCB {
    uint32_t DCBlength = sizeof(TAfDCB);
    uint32_t BaudRate = 0;
    uint32_t Flags = 0;  // DCB_... bits
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 8;
    uint8_t Parity = 0;    // NOPARITY ... SPACEPARITY
    uint8_t StopBits = 0;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    uint16_t wReserved1 = 0;

    bool operator==(const TAfDCB&) const = default;
};
static_assert(sizeof(TAfDCB) == 28);

inline constexpr uint32_t DCB_fBinary = 0x0001;
inline constexpr uint32_t DCB_fParity = 0x0002;
inline constexpr uint32_t DCB_fOutxCtsFlow = 0x0004;
inline constexpr uint32_t DCB_fOutxDsrFlow = 0x0008;
inline constexpr uint32_t DCB_fDtrControlEnable = 0x0010;
inline constexpr uint32_t DCB_fDtrControlHandshake = 0x0020;
inline constexpr uint32_t DCB_fDsrSensitivity = 0x0040;
inline constexpr uint32_t DCB_fTXContinueOnXoff = 0x0080;
inline constexpr uint32_t DCB_fOutX = 0x0100;
inline constexpr uint32_t DCB_fInX = 0x0200;
inline constexpr uint32_t DCB_fErrorChar = 0x0400;
inline constexpr uint32_t DCB_fNull = 0x0800;
inline constexpr uint32_t DCB_fRtsControlEnable = 0x1000;
inline constexpr uint32_t DCB_fRtsControlHandshake = 0x2000;

inline constexpr uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

// Line status: error flags and the counts of the two queues.
struct TComStat {
    uint32_t Errors = 0;
    uint32_t cbInQue = 0;
    uint32_t cbOutQue = 0;
};

class TAfComPortCore;
class TAfComPortEventThread;
class TAfComPortWriteThread;
struct TAfPlatformEvent;

// (Sender, EventKind, Data, Error): Error carries the exception of a
// ceException (the receiver owns it from then on) and is empty otherwise.
using TAfCoreEventHandler =
    std::function<void(TAfComPortCore* Sender, TAfCoreEvent EventKind, uint32_t Data, std::exception_ptr Error)>;

class TAfComPortCore {
public:
    TAfComPortCore();
    ~TAfComPortCore();
    TAfComPortCore(const TAfComPortCore&) = delete;
    TAfComPortCore& operator=(const TAfComPortCore&) = delete;

    // False, doing nothing, when already active; raises EAfComPortCoreError
    // when the port cannot be opened (the core is then closed again).
    bool OpenComPort(int ComNumber);
    // Opens again the device the last OpenComPort resolved (a device that
    // came back after it was lost): a COM link that went away meanwhile is
    // not replaced by another device. False, doing nothing, when active or
    // never opened; raises as OpenComPort does.
    bool ReopenComPort();
    void CloseComPort();

    bool Active() const { return active_; }
    // The open device went away (hung up, unplugged): nothing more will come
    // from it; the owner closes the core.
    bool DeviceLost() const { return deviceLost_; }
    bool Running() const { return running_; }
    int ComNumber() const { return comNumber_; }
    // "COMn"; the device it names is resolved by DevicePath.
    std::string DeviceName() const;

    TComStat GetComStat();
    uint32_t TakeLineErrors();
    bool EscapeFunction(uint32_t Code);
    const TAfDCB& DCB() const { return dcb_; }
    void SetDCB(const TAfDCB& dcb);
    int ReadData(void* Buffer, int Count);
    // ReadData with the arrival time of the bytes read: (end offset in the
    // buffer, time) for each piece, in order.
    using TArrivals = std::vector<std::pair<int, std::chrono::system_clock::time_point>>;
    int ReadData(void* Buffer, int Count, TArrivals& arrivals);
    // Notes the time of bytes that came since the last look. The event
    // thread looks whenever it wakes, also while it waits for the GUI
    // thread to take an event, so bytes are timed when they come rather
    // than when they are read.
    void NoteArrivals();
    bool WriteData(const void* Buffer, int Count);
    int OutBufFree();

    int InBufSize() const { return inBufSize_; }
    void SetInBufSize(int value) { inBufSize_ = value; }
    int OutBufSize() const { return outBufSize_; }
    void SetOutBufSize(int value) { outBufSize_ = value; }
    TThreadPriority EventThreadPriority() const { return eventThreadPriority_; }
    void SetEventThreadPriority(TThreadPriority value);
    TThreadPriority WriteThreadPriority() const { return writeThreadPriority_; }
    void SetWriteThreadPriority(TThreadPriority value);
    uint32_t EventMask() const { return eventMask_; }

    TAfCoreEventHandler OnCoreEvent;

private:
    friend class TAfComPortEventThread;
    friend class TAfComPortWriteThread;

    void OpenSequence();
    void CloseSequence();
    void StartThreadOrRaise(class TAfComPortCoreThread& thread, TThreadPriority priority);
    void ArmEventMask(uint32_t mask);
    void AddLineErrors(uint32_t errors);
    void MarkDeviceLost();
    void NoteArrivalsLocked();

    std::atomic<bool> running_{false};
    int comNumber_ = 0;
    std::string devicePath_;  // what comNumber_ named when it was opened
    TAfDCB dcb_;
    std::atomic<uint32_t> eventMask_{AF_EVENT_MASK};
    // The mask the device is armed with (0: disarmed, as while stopping).
    std::atomic<uint32_t> armedMask_{0};
    int handle_;
    std::atomic<bool> active_{false};
    uint32_t lineErrors_ = 0;
    uint64_t bytesRead_ = 0;  // by ReadData since the open, under StateLock
    // When the input arrived: the count of bytes received (read and
    // queued) through each mark, and when the event thread saw it. Under
    // StateLock; marks of bytes read are dropped.
    struct ArrivalMark {
        uint64_t through;
        std::chrono::system_clock::time_point at;
    };
    std::deque<ArrivalMark> arrivals_;
    int inBufSize_ = 8192;
    int outBufSize_ = 4096;
    std::mutex stateLock_;
    std::mutex writeLock_;
    std::unique_ptr<TAfComPortEventThread> eventThread_;
    std::unique_ptr<TAfPlatformEvent> threadStarted_;
    std::unique_ptr<TAfPlatformEvent> outBufFreeEvent_;
    // Wakes the outstanding comm wait when the event mask changes.
    std::unique_ptr<TAfPlatformEvent> maskChanged_;
    std::unique_ptr<TAfComPortWriteThread> writeThread_;
    TThreadPriority writeThreadPriority_ = tpHigher;
    TThreadPriority eventThreadPriority_ = tpNormal;

    // Platform state, guarded by stateLock_.
    std::unique_ptr<struct TAfDeviceState> device_;
    std::atomic<bool> deviceLost_{false};
};
