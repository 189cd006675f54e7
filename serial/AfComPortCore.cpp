/*
 * Runs the serial device behind TAfComPortCore with two worker threads. Opening sets up the
 * device, then starts the write thread, which drains a ring of queued bytes into the device, and
 * the event thread, which polls for input, line changes, drained output and mask changes and
 * reports them through OnCoreEvent. stateLock_ guards the device handle, its state and the arrival
 * marks that time received bytes; writeLock_ guards the write queue; running_ gates the calls that
 * touch the device. Closing clears running_, purges the device, stops both threads and closes the
 * handle.
 */
#include "AfComPortCore.h"

#include "AfComPortCore_p.h"
#include "AfSafeSync.h"
#include "AfUtils.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

// How long StartThreadOrRaise waits, in ms, for a new thread to signal that it runs.
constexpr int kThreadStartTimeOut = 3000;
// The event thread's wait timeout and line-poll period, in ms.
constexpr int kPollInterval = 200;
// While unread input waits, new bytes cannot be told apart by readiness;
// the count is compared this often instead.
constexpr int kUnreadInputInterval = 4;
// How long PurgeOutput waits, in ms, for the write thread to acknowledge.
constexpr int kPurgeAckTimeOut = 2000;

}  // namespace

// ================================================================ core

TAfComPortCore::TAfComPortCore()
    : handle_(INVALID_HANDLE_VALUE),
      threadStarted_(std::make_unique<TAfPlatformEvent>(TAfPlatformEvent::Auto)),
      outBufFreeEvent_(std::make_unique<TAfPlatformEvent>(TAfPlatformEvent::Auto)),
      maskChanged_(std::make_unique<TAfPlatformEvent>(TAfPlatformEvent::Auto)),
      device_(std::make_unique<TAfDeviceState>())
{
}

TAfComPortCore::~TAfComPortCore()
{
    CloseComPort();
}

std::string TAfComPortCore::DeviceName() const
{
    return rtl::Format("COM%d", comNumber_);
}

bool TAfComPortCore::OpenComPort(int ComNumber)
{
    // A second open of an active core is refused with false, not an exception.
    if (active_)
        return false;
    if (ComNumber <= 0)
        throw EAfComPortCoreError(rtl::Format("Invalid port number (COM%d)", ComNumber), {TAfOpenFailure::NoDevice});
    comNumber_ = ComNumber;
    handle_ = INVALID_HANDLE_VALUE;
    // The path is kept so ReopenComPort can reach the same device after a loss.
    devicePath_ = afplatform::DevicePath(ComNumber);
    OpenSequence();
    return true;
}

bool TAfComPortCore::ReopenComPort()
{
    // False while active or before any OpenComPort has set a path.
    if (active_ || devicePath_.empty())
        return false;
    handle_ = INVALID_HANDLE_VALUE;
    OpenSequence();
    return true;
}

void TAfComPortCore::OpenSequence()
{
    EAfComPortCoreError::Details failure;
    {
        // A new session starts with fresh device state and no arrival marks.
        std::lock_guard lock(stateLock_);
        *device_ = TAfDeviceState{};
        arrivals_.clear();
        handle_ = afplatform::OpenDevice(devicePath_, *device_, failure);
    }
    if (handle_ == INVALID_HANDLE_VALUE) {
        // NoDevice failures read as a bad port number; any other failure as a device that cannot
        // be opened.
        if (failure.failure == TAfOpenFailure::NoDevice)
            throw EAfComPortCoreError(rtl::Format("Invalid port number (COM%d)", comNumber_), failure);
        throw EAfComPortCoreError(rtl::Format("Can't open device COM%d", comNumber_), failure);
    }
    try {
        eventThread_.reset();
        writeThread_.reset();
        deviceLost_ = false;
        if (!afplatform::SetTimeouts(handle_))
            throw EAfComPortCoreError("Error setting timeouts");
        if (!afplatform::SetupQueues(handle_, inBufSize_, outBufSize_))
            throw EAfComPortCoreError("Error initializing buffers");
        // The stored mask is armed before the threads start, so the event thread's first wait
        // already sees it.
        ArmEventMask(eventMask_);
        if (!afplatform::ApplyDCB(handle_, dcb_)) {
            // dcb_ takes the device's actual record, as in SetDCB.
            afplatform::ReadDCB(handle_, dcb_);
            throw EAfComPortCoreError("Error setting parameters from DCB");
        }
        {
            std::lock_guard lock(stateLock_);
            lineErrors_ = 0;
        }
        // Write thread first, then running_, then the event thread, whose status polls
        // (GetComStat, NoteArrivals) return nothing while running_ is clear. threadStarted_ is one
        // auto-reset event shared by both, so the threads are started one at a time.
        writeThread_ = std::make_unique<TAfComPortWriteThread>(*this, handle_, outBufSize_);
        StartThreadOrRaise(*writeThread_, writeThreadPriority_);
        running_ = true;
        eventThread_ = std::make_unique<TAfComPortEventThread>(*this, handle_);
        StartThreadOrRaise(*eventThread_, eventThreadPriority_);
        // active_ is set last, so a throw above leaves the core inactive after CloseSequence has
        // undone the partial open.
        active_ = true;
    } catch (...) {
        CloseSequence();
        throw;
    }
}

void TAfComPortCore::StartThreadOrRaise(TAfComPortCoreThread& thread, TThreadPriority priority)
{
    thread.Start();
    // A thread signals threadStarted_ only after Run recorded its id, so SetPriority gets a valid
    // id.
    if (!threadStarted_->Wait(kThreadStartTimeOut))
        throw EAfComPortCoreError("Error creating threads");
    thread.SetPriority(priority);
}

void TAfComPortCore::CloseComPort()
{
    if (!active_)
        return;
    CloseSequence();
    active_ = false;
}

void TAfComPortCore::CloseSequence()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    // Cleared first: GetComStat, ReadData, WriteData, EscapeFunction and NoteArrivals return early
    // from now on.
    running_ = false;
    {
        std::lock_guard lock(stateLock_);
        afplatform::Purge(handle_, afplatform::PurgeInput | afplatform::PurgeOutput);
        arrivals_.clear();  // the purged bytes are never read
    }
    // The workers are stopped outside StateLock: the event thread takes it
    // for its status poll, so joining it while holding the lock could wait
    // for ever. Nothing else touches the device once Running is cleared.
    if (writeThread_)
        writeThread_->StopThread();
    // The event thread stops after the write thread, whose StopThread purges the queued output.
    if (eventThread_)
        eventThread_->StopThread();
    std::lock_guard lock(stateLock_);
    writeThread_.reset();
    eventThread_.reset();
    afplatform::CloseDevice(handle_, *device_);
    handle_ = INVALID_HANDLE_VALUE;
}

void TAfComPortCore::ArmEventMask(uint32_t mask)
{
    // Stored first, then signalled, so the event thread waking on maskChanged_ reads the new mask;
    // 0 ends an outstanding wait with no event.
    armedMask_ = mask;
    maskChanged_->Set();
}

TComStat TAfComPortCore::GetComStat()
{
    TComStat stat;
    // Zero counts when not running, after the device was lost or when the query fails.
    if (!running_ || deviceLost_)
        return stat;
    std::lock_guard lock(stateLock_);
    if (handle_ == INVALID_HANDLE_VALUE)
        return stat;
    if (!afplatform::QueueCounts(handle_, stat.cbInQue, stat.cbOutQue))
        return TComStat{};
    stat.Errors = afplatform::TakeCounterErrors(handle_, *device_, device_->statusCounters);
    // Errors seen here are also kept for TakeLineErrors, so the line-error report still includes
    // them.
    lineErrors_ |= stat.Errors;
    return stat;
}

uint32_t TAfComPortCore::TakeLineErrors()
{
    // Returns and clears the errors gathered since the last call, adding any the counters show
    // now; 0 while not running.
    if (!running_)
        return 0;
    std::lock_guard lock(stateLock_);
    if (handle_ != INVALID_HANDLE_VALUE && !deviceLost_)
        lineErrors_ |= afplatform::TakeCounterErrors(handle_, *device_, device_->statusCounters);
    const uint32_t errors = lineErrors_;
    lineErrors_ = 0;
    return errors;
}

void TAfComPortCore::AddLineErrors(uint32_t errors)
{
    std::lock_guard lock(stateLock_);
    lineErrors_ |= errors;
}

void TAfComPortCore::MarkDeviceLost()
{
    deviceLost_ = true;
    // The loss itself is reported as an I/O line error (CE_IOE).
    AddLineErrors(CE_IOE);
}

bool TAfComPortCore::EscapeFunction(uint32_t Code)
{
    if (!running_)
        return false;
    std::lock_guard lock(stateLock_);
    return handle_ != INVALID_HANDLE_VALUE && afplatform::Escape(handle_, Code);
}

void TAfComPortCore::SetDCB(const TAfDCB& dcb)
{
    // Stored even when not running, so the next open applies it.
    dcb_ = dcb;
    if (!running_)
        return;
    std::lock_guard lock(stateLock_);
    if (!afplatform::ApplyDCB(handle_, dcb_)) {
        afplatform::ReadDCB(handle_, dcb_);
        throw EAfComPortCoreError("Error setting parameters from DCB");
    }
}

int TAfComPortCore::ReadData(void* Buffer, int Count)
{
    TArrivals arrivals;
    return ReadData(Buffer, Count, arrivals);
}

int TAfComPortCore::ReadData(void* Buffer, int Count, TArrivals& arrivals)
{
    // -1 when not running or without an event thread, 0 when the read failed or found nothing.
    arrivals.clear();
    if (!running_)
        return -1;
    std::lock_guard lock(stateLock_);
    if (!eventThread_ || handle_ == INVALID_HANDLE_VALUE)
        return -1;
    // Bytes that came since the event thread last looked are timed now.
    NoteArrivalsLocked();
    const int n = eventThread_->Read(Buffer, Count);
    if (n <= 0)
        return n;
    // Byte positions count over the whole session: this read covers [bytesRead_, bytesRead_ + n),
    // and each mark times all bytes up to its through position. E.g. bytesRead_ 100, marks (104,
    // t1) and (110, t2), n 8: arrivals (4, t1) and (8, t2); mark 104 is then dropped and 110 kept.
    const uint64_t first = bytesRead_, end = bytesRead_ + uint64_t(n);
    for (const ArrivalMark& mark : arrivals_) {
        if (mark.through <= first)
            continue;
        arrivals.emplace_back(int(std::min(mark.through, end) - first), mark.at);
        if (mark.through >= end)
            break;
    }
    // Bytes past the last mark get the time of this read.
    if (arrivals.empty() || arrivals.back().first < n)
        arrivals.emplace_back(n, std::chrono::system_clock::now());
    bytesRead_ = end;
    while (!arrivals_.empty() && arrivals_.front().through <= bytesRead_)
        arrivals_.pop_front();
    return n;
}

void TAfComPortCore::NoteArrivals()
{
    if (!running_ || deviceLost_)
        return;
    std::lock_guard lock(stateLock_);
    NoteArrivalsLocked();
}

void TAfComPortCore::NoteArrivalsLocked()
{
    uint32_t in = 0, out = 0;
    if (handle_ == INVALID_HANDLE_VALUE || deviceLost_ || !afplatform::QueueCounts(handle_, in, out))
        return;
    // Received so far is bytes read plus bytes waiting; a mark is added only when that passed the
    // last mark, e.g. 100 read, 6 waiting, last mark 104 adds (106, now).
    const uint64_t received = bytesRead_ + in;
    const uint64_t marked = arrivals_.empty() ? bytesRead_ : arrivals_.back().through;
    if (received > marked)
        arrivals_.push_back({received, std::chrono::system_clock::now()});
}

bool TAfComPortCore::WriteData(const void* Buffer, int Count)
{
    // False when not running or when the queue cannot take all Count bytes.
    if (!running_ || !writeThread_)
        return false;
    return writeThread_->QueueData(Buffer, Count);
}

int TAfComPortCore::OutBufFree()
{
    if (!running_ || !writeThread_)
        return 0;
    return writeThread_->Free();
}

void TAfComPortCore::SetEventThreadPriority(TThreadPriority value)
{
    if (value == eventThreadPriority_)
        return;
    // Kept for the next start and applied at once to a running thread.
    eventThreadPriority_ = value;
    if (running_ && eventThread_)
        eventThread_->SetPriority(value);
}

void TAfComPortCore::SetWriteThreadPriority(TThreadPriority value)
{
    if (value == writeThreadPriority_)
        return;
    writeThreadPriority_ = value;
    if (running_ && writeThread_)
        writeThread_->SetPriority(value);
}

// ================================================================ threads

TAfComPortCoreThread::TAfComPortCoreThread(TAfComPortCore& core, int handle) : Core(core), Handle(handle) {}

TAfComPortCoreThread::~TAfComPortCoreThread()
{
    // A thread still running is stopped and joined here.
    if (thread_.joinable()) {
        Terminate();
        CloseEvent.Set();
        thread_.join();
    }
}

void TAfComPortCoreThread::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void TAfComPortCoreThread::Run()
{
    // The id is recorded before Execute signals threadStarted_.
    tid_ = afplatform::CurrentThreadId();
    try {
        Execute();
    } catch (...) {
        HandleException(std::current_exception());
    }
    // SafeSyncWake lets a StopThread waiting in SafeSyncServeUntil see finished_.
    finished_ = true;
    SafeSyncWake();
}

bool TAfComPortCoreThread::SetPriority(TThreadPriority priority)
{
    return afplatform::SetThreadPriority(tid_, priority);
}

bool TAfComPortCoreThread::IsReportable(const std::exception_ptr& error)
{
    // EAbort, thrown when a hand-over timed out, and a null error are not reported.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const rtl::EAbort&) {
        return false;  // the silent abort
    } catch (...) {
        return true;
    }
}

void TAfComPortCoreThread::HandleException(std::exception_ptr error)
{
    if (!IsReportable(error))
        return;
    // Shown on the GUI thread by the application's report, which also
    // cancels a mouse capture before its box opens.
    SafeSyncRun([error] { std::rethrow_exception(error); });
}

void TAfComPortCoreThread::StopThread()
{
    Terminate();
    CloseEvent.Set();
    // A worker may be inside a hand-over to this very thread right now.
    SafeSyncServeUntil([this] { return finished_.load(); });
    if (thread_.joinable())
        thread_.join();
}

// ---------------------------------------------------------------- event thread

TAfComPortEventThread::TAfComPortEventThread(TAfComPortCore& core, int handle)
    : TAfComPortCoreThread(core, handle), onCoreEvent_(core.OnCoreEvent)
{
}

void TAfComPortEventThread::StopThread()
{
    // No further events are passed on; a zero mask ends the outstanding wait, and the input is
    // purged before the base stop joins.
    handlerEnabled_ = false;
    Terminate();
    Core.ArmEventMask(0);
    afplatform::Purge(Handle, afplatform::PurgeInput);
    TAfComPortCoreThread::StopThread();
}

void TAfComPortEventThread::Execute()
{
    // Drops a drained-output signal left over from before this thread started.
    Core.outBufFreeEvent_->Reset();
    pending_ = false;
    linePollDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollInterval);
    // The first input mark, so StartCommWait counts only bytes that come after the thread starts.
    mark_ = TakeInputMark();
    Core.threadStarted_->Set();
    try {
        while (!Terminated()) {
            if (!pending_) {
                // A wait that completes at once is handled without polling; otherwise it stays
                // outstanding (pending_) across the poll loop.
                if (StartCommWait()) {
                    mark_ = TakeInputMark();
                    HandleCommEvent();
                    continue;
                }
                pending_ = true;
            }
            switch (WaitCommEvent(kPollInterval)) {
            case WaitResult::Close:
                Terminate();
                break;
            case WaitResult::CommEvent:
                pending_ = false;
                mark_ = TakeInputMark();
                HandleCommEvent();
                break;
            case WaitResult::OutBufFree:
                FireCoreEvent(ceOutBufFree, 0);
                break;
            case WaitResult::TimeOut:
                // Each poll period with input still unread reports its count again as
                // ceDataAvailable.
                if (const TComStat stat = Core.GetComStat(); stat.cbInQue > 0)
                    FireCoreEvent(ceDataAvailable, stat.cbInQue);
                break;
            }
        }
    } catch (...) {
        HandleException(std::current_exception());
    }
}

TAfComPortEventThread::InputMark TAfComPortEventThread::TakeInputMark()
{
    InputMark mark;
    uint32_t out = 0;
    std::lock_guard lock(Core.stateLock_);
    Core.NoteArrivalsLocked();
    // Queued and read counts are taken together under stateLock_, so a concurrent ReadData cannot
    // move bytes between them.
    if (!afplatform::QueueCounts(Handle, mark.queued, out))
        mark.queued = 0;
    mark.read = Core.bytesRead_;
    return mark;
}

bool TAfComPortEventThread::StartCommWait()
{
    // Nothing is armed after a loss or with an empty mask; the loop then only waits for closing,
    // drained output and mask changes.
    armed_ = !Core.deviceLost_ && Core.armedMask_ != 0;
    baseline_ = 0;
    if (!armed_)
        return false;
    const InputMark now = TakeInputMark();
    // A non-zero baseline means unread input waits, so readiness cannot signal new bytes;
    // WaitCommEvent compares counts against it instead.
    baseline_ = now.queued;
    // Bytes that came while no wait was outstanding complete the new one at
    // once, as a driver's event history does; else they would wait for the
    // 200 ms poll.
    const int64_t arrived = int64_t(now.queued) + int64_t(now.read - mark_.read) - int64_t(mark_.queued);
    if ((Core.armedMask_ & EV_RXCHAR) && arrived > 0) {
        eventMask_ = EV_RXCHAR;
        return true;
    }
    return false;
}

bool TAfComPortEventThread::DeviceLost()
{
    // Reported once as a line error; the dead descriptor is not watched again.
    Core.MarkDeviceLost();
    armed_ = false;
    // True only when EV_ERR is armed, so the loss surfaces as one comm event.
    eventMask_ = Core.armedMask_ & EV_ERR;
    return eventMask_ != 0;
}

TAfComPortEventThread::WaitResult TAfComPortEventThread::WaitCommEvent(int timeOut)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeOut);
    // The first pass always waits once, even with the deadline already passed.
    for (bool first = true;; first = false) {
        const uint32_t mask = Core.armedMask_;
        // The line states and error counters by comparison, every 200 ms
        // even while a stream of input ends every wait early.
        if (armed_ && Clock::now() >= linePollDue_) {
            linePollDue_ = Clock::now() + std::chrono::milliseconds(kPollInterval);
            eventMask_ = TakeLineEvents() & mask;
            if (eventMask_)
                return WaitResult::CommEvent;
        }
        const auto now = Clock::now();
        if (!first && now >= deadline)
            return WaitResult::TimeOut;
        const auto until = armed_ ? std::min(deadline, linePollDue_) : deadline;
        // Sleeps until the deadline or the next line poll, whichever comes first; with unread
        // input the wait is cut to kUnreadInputInterval so counts are compared often.
        const int left = int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        // Readiness is watched only with EV_RXCHAR armed and no unread input.
        const bool watchInput = armed_ && (mask & EV_RXCHAR) && baseline_ == 0;
        const int wait = std::max(0, armed_ && baseline_ > 0 ? std::min(left, kUnreadInputInterval) : left);
        // In the poll the device is left out as -1 when nothing is armed, and watched for no
        // events when only hang-ups matter.
        short revents = 0;
        // Hang-ups are reported even for a descriptor watched for nothing.
        const int ready = WaitForObjects({{CloseEvent.Fd(), POLLIN},
                                          {Core.outBufFreeEvent_->Fd(), POLLIN},
                                          {Core.maskChanged_->Fd(), POLLIN},
                                          {armed_ ? Handle : -1, short(watchInput ? POLLIN : 0)}},
                                         wait, &revents);
        // Arrivals are timed after every wake, whatever caused it.
        if (armed_)
            Core.NoteArrivals();
        // The result is the index of the ready object in the list above; any other result falls
        // through to the count comparison.
        switch (ready) {
        case 0:
            return WaitResult::Close;
        case 1:
            if (Core.outBufFreeEvent_->Take())
                return WaitResult::OutBufFree;
            continue;
        case 2:
            // A change to a non-zero mask just loops, and the next pass reads it.
            if (Core.maskChanged_->Take() && Core.armedMask_ == 0) {
                armed_ = false;  // disarmed: the outstanding wait ends empty
                eventMask_ = 0;
                return WaitResult::CommEvent;
            }
            continue;
        case 3:
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                if (DeviceLost())
                    return WaitResult::CommEvent;
                continue;
            }
            eventMask_ = EV_RXCHAR;
            return WaitResult::CommEvent;
        default:
            break;
        }
        // With unread input, a larger count means new bytes; a smaller one means the owner read,
        // and the baseline follows it down, to 0 once all is read.
        if (armed_ && baseline_ > 0) {
            uint32_t in = 0, out = 0;
            if (!afplatform::QueueCounts(Handle, in, out)) {
                // A failed count query from a vanished device counts as a loss.
                if (afplatform::DeviceGone(errno) && DeviceLost())
                    return WaitResult::CommEvent;
            } else if (in > baseline_) {
                eventMask_ = EV_RXCHAR & mask;
                if (eventMask_)
                    return WaitResult::CommEvent;
            } else {
                baseline_ = in;  // the owner read meanwhile
            }
        }
    }
}

uint32_t TAfComPortEventThread::TakeLineEvents()
{
    std::lock_guard lock(Core.stateLock_);
    uint32_t changes = afplatform::TakeLineChanges(Handle, *Core.device_);
    // Against the poll's own last look: a status query in between (the data
    // handler's) must not swallow the change.
    if (const uint32_t errors = afplatform::TakeCounterErrors(Handle, *Core.device_, Core.device_->pollCounters)) {
        // Counter errors also go to lineErrors_ for TakeLineErrors.
        Core.lineErrors_ |= errors;
        changes |= EV_ERR;
    }
    return changes;
}

void TAfComPortEventThread::HandleCommEvent()
{
    if (eventMask_ != 0)
        FireCoreEvent(ceCommEvent, eventMask_);
    else
        pending_ = true;  // no new wait; only the poll goes on
}

void TAfComPortEventThread::FireCoreEvent(TAfCoreEvent kind, uint32_t data, std::exception_ptr error)
{
    // Events are not passed on once StopThread has disabled the handler.
    if (!handlerEnabled_ || !onCoreEvent_)
        return;
    try {
        // A throw from the handler, including EAbort from a timed-out hand-over, goes to
        // HandleException.
        onCoreEvent_(&Core, kind, data, std::move(error));
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TAfComPortEventThread::HandleException(std::exception_ptr error)
{
    if (!IsReportable(error))
        return;
    // A worker exception is reported as ceException through the port's handler, which hands it to
    // the GUI thread.
    if (handlerEnabled_ && onCoreEvent_) {
        try {
            onCoreEvent_(&Core, ceException, 0, error);
        } catch (...) {
            // A failing report of a failure ends here; the base shows it.
            TAfComPortCoreThread::HandleException(std::current_exception());
        }
        return;
    }
    TAfComPortCoreThread::HandleException(error);
}

int TAfComPortEventThread::Read(void* buffer, int count)
{
    const int n = afplatform::ReadSome(Handle, buffer, count);
    // A failed read counts as 0 bytes.
    return n < 0 ? 0 : n;
}

// ---------------------------------------------------------------- write thread

TAfComPortWriteThread::TAfComPortWriteThread(TAfComPortCore& core, int handle, int queueSize)
    : TAfComPortCoreThread(core, handle), queue_(queueSize)
{
}

bool TAfComPortWriteThread::QueueData(const void* data, int count)
{
    // All-or-nothing under writeLock_; dataReady_ wakes the write thread only for accepted data.
    std::lock_guard lock(Core.writeLock_);
    const bool ok = queue_.Write(data, count);
    if (ok)
        dataReady_.Set();
    return ok;
}

int TAfComPortWriteThread::Free()
{
    std::lock_guard lock(Core.writeLock_);
    return queue_.Free();
}

void TAfComPortWriteThread::Execute()
{
    Core.threadStarted_->Set();
    while (!Terminated()) {
        // Waits without a timeout for close, a purge request or queued data; the result is the
        // index of the ready object.
        switch (WaitForObjects({{CloseEvent.Fd(), POLLIN}, {purgeRequest_.Fd(), POLLIN}, {dataReady_.Fd(), POLLIN}},
                               -1)) {
        case 0:
            Terminate();
            break;
        case 1:
            // A purge asked while idle is acknowledged at once.
            if (purgeRequest_.Take())
                acknowledge_.Set();
            break;
        case 2:
            if (dataReady_.Take())
                WriteChunk();
            break;
        default:
            break;
        }
    }
}

void TAfComPortWriteThread::WriteChunk()
{
    int chunk;
    const uint8_t* address;
    {
        std::lock_guard lock(Core.writeLock_);
        // Only the part up to the end of the ring; a wrapped remainder is written on a later pass,
        // which WriteCompletion triggers.
        chunk = queue_.LinearUsed();
        address = queue_.ReadPtr();
    }
    if (chunk <= 0)
        return;
    // The chunk is written outside the lock: producers only fill free space
    // and the read index moves only after the write completed.
    int written = 0;
    while (written < chunk) {
        // Partial writes are continued from where the device stopped.
        const int n = afplatform::WriteSome(Handle, address + written, chunk - written);
        if (n < 0)
            break;  // failed: what is left stays queued for the next attempt
        written += n;
        if (written == chunk)
            break;
        // The device is full: wait until it takes more, watching the close
        // signal and purge requests all the while.
        short revents = 0;
        const int ready = WaitForObjects(
            {{CloseEvent.Fd(), POLLIN}, {purgeRequest_.Fd(), POLLIN}, {Handle, POLLOUT}}, -1, &revents);
        if (ready == 0) {
            Terminate();
            return;
        }
        if (ready == 1 && purgeRequest_.Take()) {
            acknowledge_.Set();  // the write is left to the purge
            return;
        }
        // A hung-up device ends the chunk with what was written so far.
        if (ready == 2 && (revents & (POLLHUP | POLLERR | POLLNVAL)))
            break;
    }
    WriteCompletion(written, chunk);
}

void TAfComPortWriteThread::WriteCompletion(int written, int chunk)
{
    bool drained = false;
    {
        std::lock_guard lock(Core.writeLock_);
        // Bytes the device took are never sent twice, even after a failure.
        queue_.Remove(written);
        // After a partial write nothing is signalled; the rest is sent once a later QueueData sets
        // dataReady_ again.
        if (written != chunk)
            return;
        if (queue_.Used() > 0)
            dataReady_.Set();  // the wrapped part
        else
            drained = true;
    }
    if (drained)
        Core.outBufFreeEvent_->Set();
}

bool TAfComPortWriteThread::PurgeOutput()
{
    // The write thread acknowledges only between writes or inside its device wait, so the queue is
    // not cleared under a chunk being written; after kPurgeAckTimeOut this returns false without
    // clearing.
    purgeRequest_.Set();
    if (!acknowledge_.Wait(kPurgeAckTimeOut))
        return false;
    std::lock_guard lock(Core.writeLock_);
    dataReady_.Reset();
    queue_.Clear();
    return afplatform::Purge(Handle, afplatform::PurgeOutput);
}

void TAfComPortWriteThread::StopThread()
{
    // Queued output is discarded before the thread is stopped.
    PurgeOutput();
    TAfComPortCoreThread::StopThread();
}
