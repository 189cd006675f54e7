// The core on pseudo terminals: the test plays the receiver on the master
// side, the core opens the slave through the COM mapping.
#include "AfComPortCore.h"
#include "AfComPortCore_p.h"
#include "AfSafeSync.h"
#include "FakeLineCounters.h"
#include "PtyDevice.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <termios.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <vector>

#include <thread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct CoreEvent {
    TAfCoreEvent kind;
    uint32_t data;
};

// Collects the core's events as the event thread fires them.
class EventLog {
public:
    void Attach(TAfComPortCore& core)
    {
        core.OnCoreEvent = [this](TAfComPortCore*, TAfCoreEvent kind, uint32_t data, std::exception_ptr) {
            std::lock_guard lock(mutex_);
            events_.push_back({kind, data});
            changed_.notify_all();
        };
    }
    // The next event telling of input: a comm event, or the poll's report
    // when the bytes came before the comm wait was armed.
    bool NextInput(CoreEvent& out) { return Next({ceCommEvent, ceDataAvailable}, out); }

    // The next event of the kind (others before it are dropped).
    bool Next(TAfCoreEvent kind, CoreEvent& out, int timeOutMs = 10000) { return Next({kind}, out, timeOutMs); }
    bool Next(std::initializer_list<TAfCoreEvent> kinds, CoreEvent& out, int timeOutMs = 10000)
    {
        std::unique_lock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOutMs);
        for (;;) {
            while (!events_.empty()) {
                const CoreEvent e = events_.front();
                events_.pop_front();
                if (std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end()) {
                    out = e;
                    return true;
                }
            }
            if (changed_.wait_until(lock, until) == std::cv_status::timeout && events_.empty())
                return false;
        }
    }
    int Count(TAfCoreEvent kind)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const CoreEvent& e : events_)
            n += e.kind == kind;
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CoreEvent> events_;
};

TAfDCB Dcb4800()
{
    TAfDCB dcb;
    dcb.BaudRate = 4800;
    dcb.ByteSize = 8;
    dcb.Flags = DCB_fBinary | DCB_fDtrControlEnable | DCB_fRtsControlEnable;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    return dcb;
}

std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EAfComPortCoreError& e) {
        return e.what();
    }
    return "(no error)";
}

class CoreOnPty : public ::testing::Test {
protected:
    CoreOnPty() : pty(21)
    {
        core.SetDCB(Dcb4800());
        log.Attach(core);
    }
    std::string ReadAll(size_t n) { return pty.Read(n, 10000); }

    PtyDevice pty;
    EventLog log;  // outlives the core, whose closing may still fire events
    TAfComPortCore core;
};

}  // namespace

TEST(AfComPortCore, Defaults)
{
    TAfComPortCore core;
    EXPECT_EQ(core.EventMask(), 441u);
    EXPECT_EQ(core.InBufSize(), 8192);
    EXPECT_EQ(core.OutBufSize(), 4096);
    EXPECT_EQ(core.EventThreadPriority(), tpNormal);
    EXPECT_EQ(core.WriteThreadPriority(), tpHigher);
    EXPECT_FALSE(core.Active());
    EXPECT_FALSE(core.Running());
    // A closed core answers with nothing.
    EXPECT_EQ(core.ReadData(nullptr, 1), -1);
    EXPECT_FALSE(core.WriteData("x", 1));
    EXPECT_EQ(core.OutBufFree(), 0);
    EXPECT_EQ(core.TakeLineErrors(), 0u);
    EXPECT_EQ(core.GetComStat().cbInQue, 0u);
    EXPECT_FALSE(core.EscapeFunction(SETDTR));
}

TEST(AfComPortCore, PortNamesTheProgramsTake)
{
    const struct {
        const char* name;
        uint16_t number;
    } cases[] = {
        {"COM1", 1},     {"com12", 12},  {"7", 7},          {"COM65535", 65535}, {"COM00003", 3},
        {"COM0", 0},     {"COM65536", 0}, {"COM000001", 0}, {"COM", 0},          {"", 0},
        {"Com1", 0},     {"COM-1", 0},   {"COM1a", 0},      {"COM 1", 0},        {"/dev/ttyS0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComNumberOf(c.name), c.number) << c.name;
}

TEST(AfComPortCore, OpenMessages)
{
    PtyDevice pty(22);
    PtyDevice::Link(23, "/nonexistent/lotvel-receiver");  // a mapping whose target is gone
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    EXPECT_EQ(Message([&] { core.OpenComPort(0); }), "Invalid port number (COM0)");
    EXPECT_EQ(Message([&] { core.OpenComPort(23); }), "Invalid port number (COM23)");
    EXPECT_FALSE(core.Active());

    ASSERT_TRUE(core.OpenComPort(22));
    EXPECT_TRUE(core.Active());
    EXPECT_EQ(core.DeviceName(), "COM22");
    EXPECT_FALSE(core.OpenComPort(22));  // already open: nothing changes
    EXPECT_TRUE(core.Active());

    TAfComPortCore second;
    second.SetDCB(Dcb4800());
    EXPECT_EQ(Message([&] { second.OpenComPort(22); }), "Can't open device COM22");  // busy
    EXPECT_FALSE(second.Active());

    core.CloseComPort();
    EXPECT_FALSE(core.Active());
    EXPECT_TRUE(second.OpenComPort(22));  // free again once closed
    PtyDevice::Unlink(23);
}

namespace {

EAfComPortCoreError::Details FailureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EAfComPortCoreError& e) {
        return e.Reason();
    }
    return {};
}

}  // namespace

TEST(AfComPortCore, TheOpenErrorsReasonFromErrno)
{
    const std::pair<int, TAfOpenFailure> cases[] = {
        {ENOENT, TAfOpenFailure::NoDevice},   {ENXIO, TAfOpenFailure::NoDevice},    {ENODEV, TAfOpenFailure::NoDevice},
        {ENOTDIR, TAfOpenFailure::NoDevice},  {ELOOP, TAfOpenFailure::NoDevice},    {EACCES, TAfOpenFailure::NoPermission},
        {EPERM, TAfOpenFailure::NoPermission}, {EBUSY, TAfOpenFailure::Busy},        {EWOULDBLOCK, TAfOpenFailure::Busy},
        {ENOTTY, TAfOpenFailure::NotSerial},  {EIO, TAfOpenFailure::Other},         {EMFILE, TAfOpenFailure::Other},
    };
    for (const auto& [error, failure] : cases)
        EXPECT_EQ(afplatform::OpenFailureOf(error), failure) << error;
}

// Why a device did not open, and which one: a link to nothing, a device
// another holds, a file that is no terminal.
TEST(AfComPortCore, AFailedOpenSaysWhyAndWhichDevice)
{
    PtyDevice pty(26);
    PtyDevice::Link(27, "/nonexistent/ttyUSB0");
    const std::string file = PtyDevice::ConfigHome() + "/not-a-port";
    std::ofstream(file) << "x";
    PtyDevice::Link(28, file);
    const std::string link27 = ComLinkPath(27);

    TAfComPortCore holder;
    holder.SetDCB(Dcb4800());
    ASSERT_TRUE(holder.OpenComPort(26));

    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    const auto missing = FailureOf([&] { core.OpenComPort(27); });
    EXPECT_EQ(missing.failure, TAfOpenFailure::NoDevice);
    EXPECT_EQ(missing.path, link27);
    EXPECT_EQ(missing.target, "/nonexistent/ttyUSB0");
    EXPECT_EQ(missing.error, ENOENT);

    const auto busy = FailureOf([&] { core.OpenComPort(26); });
    EXPECT_EQ(busy.failure, TAfOpenFailure::Busy);
    EXPECT_EQ(busy.target, pty.SlavePath());

    const auto notSerial = FailureOf([&] { core.OpenComPort(28); });
    EXPECT_EQ(notSerial.failure, TAfOpenFailure::NotSerial);
    EXPECT_EQ(FailureOf([&] { core.OpenComPort(0); }).failure, TAfOpenFailure::NoDevice);
    EXPECT_FALSE(core.Active());
    PtyDevice::Unlink(27);
    PtyDevice::Unlink(28);
}

// A device the user may not open names the group that may: a pseudo
// terminal belongs to group tty with no access for others. The open runs in
// a child as an unprivileged user (root, and the owner, may open anything).
TEST(AfComPortCore, ADeviceTheUserMayNotOpenNamesItsGroup)
{
    PtyDevice pty(29);
    struct stat st;
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
    ::chmod(pty.SlavePath().c_str(), 0620);
    // The link lives in the test's private folder, which the child must read.
    const std::string home = PtyDevice::ConfigHome();
    for (std::filesystem::path p = std::filesystem::path(ComLinkPath(29)).parent_path(); p.string().size() >= home.size();
         p = p.parent_path())
        ::chmod(p.c_str(), 0755);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        if (::geteuid() == st.st_uid)
            ::_exit(4);  // the terminal is ours: nothing to refuse
        TAfComPortCore core;
        const auto why = FailureOf([&] { core.OpenComPort(29); });
        const std::string report = std::to_string(int(why.failure)) + " " + why.group;
        [[maybe_unused]] auto n = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    char buffer[256] = {};
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4)
        GTEST_SKIP() << "the pseudo terminal belongs to the unprivileged user running the test";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_GT(n, 0);
    group* tty = ::getgrgid(st.st_gid);
    ASSERT_NE(tty, nullptr);
    EXPECT_EQ(std::string(buffer), std::to_string(int(TAfOpenFailure::NoPermission)) + " " + tty->gr_name);
}

TEST(AfComPortCore, ARefusedRecordLeavesTheCoreClosedWithTheDevicesSettings)
{
    PtyDevice pty(24);
    TAfComPortCore core;
    TAfDCB dcb = Dcb4800();
    dcb.ByteSize = 4;
    core.SetDCB(dcb);
    EXPECT_EQ(Message([&] { core.OpenComPort(24); }), "Error setting parameters from DCB");
    EXPECT_FALSE(core.Active());
    EXPECT_EQ(core.DCB().ByteSize, 8);  // read back from the device
    core.SetDCB(Dcb4800());
    EXPECT_TRUE(core.OpenComPort(24));  // the failed open closed the device again
}

TEST_F(CoreOnPty, BytesTravelBothWays)
{
    ASSERT_TRUE(core.OpenComPort(21));
    ASSERT_TRUE(core.WriteData("AT\r\n", 4));
    EXPECT_EQ(ReadAll(4), "AT\r\n");
    CoreEvent e;
    EXPECT_TRUE(log.Next(ceOutBufFree, e));

    pty.Write("$GPGGA");
    ASSERT_TRUE(log.NextInput(e));
    EXPECT_TRUE(e.kind == ceDataAvailable || (e.data & EV_RXCHAR));
    char buf[64];
    int got = 0;
    for (int tries = 0; got < 6 && tries < 1000; ++tries) {
        const int n = core.ReadData(buf + got, int(sizeof buf) - got);
        ASSERT_GE(n, 0);
        got += n;
        if (got < 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::string(buf, size_t(got)), "$GPGGA");
}

TEST_F(CoreOnPty, WritesAreRefusedWhenEmptyOrLargerThanTheFreeSpace)
{
    core.SetOutBufSize(16);
    ASSERT_TRUE(core.OpenComPort(21));
    EXPECT_EQ(core.OutBufFree(), 16);
    EXPECT_FALSE(core.WriteData("", 0));
    const std::string big(17, 'x');
    EXPECT_FALSE(core.WriteData(big.data(), 17));
    EXPECT_TRUE(core.WriteData(big.data(), 16));
    EXPECT_EQ(ReadAll(16), std::string(16, 'x'));
}

TEST_F(CoreOnPty, AWrappingWriteIsSentWholeWithOneDrainEventAfterIt)
{
    core.SetOutBufSize(16);
    ASSERT_TRUE(core.OpenComPort(21));
    CoreEvent e;
    ASSERT_TRUE(core.WriteData("0123456789", 10));
    EXPECT_EQ(ReadAll(10), "0123456789");
    ASSERT_TRUE(log.Next(ceOutBufFree, e));
    // The ring's write index is at 10: twelve bytes wrap, 6 + 6.
    ASSERT_TRUE(core.WriteData("abcdefghijkl", 12));
    EXPECT_EQ(ReadAll(12), "abcdefghijkl");
    ASSERT_TRUE(log.Next(ceOutBufFree, e));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.Count(ceOutBufFree), 0);  // one drain event for the two chunks
    EXPECT_EQ(core.OutBufFree(), 16);
}

TEST_F(CoreOnPty, UnreadInputIsReportedByThePoll)
{
    ASSERT_TRUE(core.OpenComPort(21));
    pty.Write("12345");
    CoreEvent e;
    // Nobody reads: no new byte, so no further comm event, yet the poll tells.
    ASSERT_TRUE(log.Next(ceDataAvailable, e));
    EXPECT_EQ(e.data, 5u);
    EXPECT_EQ(core.GetComStat().cbInQue, 5u);
}

TEST_F(CoreOnPty, AnUnpluggedDeviceIsReportedOnceAndTheCoreOpensAgainLater)
{
    ASSERT_TRUE(core.OpenComPort(21));
    pty.Unplug();
    CoreEvent e;
    ASSERT_TRUE(log.Next(ceCommEvent, e));
    EXPECT_EQ(e.data, EV_ERR);
    EXPECT_EQ(core.TakeLineErrors(), CE_IOE);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(log.Count(ceCommEvent), 0);  // reported once, not polled again
    EXPECT_EQ(log.Count(ceDataAvailable), 0);
    core.CloseComPort();
    EXPECT_FALSE(core.Active());

    PtyDevice back(21);  // plugged in again
    ASSERT_TRUE(core.OpenComPort(21));
    back.Write("$");
    ASSERT_TRUE(log.NextInput(e));
    EXPECT_TRUE(e.kind == ceDataAvailable || e.data == EV_RXCHAR);
}

TEST_F(CoreOnPty, LineSettingsReachTheDevice)
{
    struct Case {
        uint32_t rate;
        uint8_t stopBits;
        uint32_t flags;
    } cases[] = {{4800, ONESTOPBIT, 0}, {115200, TWOSTOPBITS, DCB_fOutxCtsFlow | DCB_fRtsControlHandshake},
                 {14400, ONESTOPBIT, DCB_fOutX | DCB_fInX}, {256000, ONE5STOPBITS, 0}};
    ASSERT_TRUE(core.OpenComPort(21));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TAfDCB dcb = Dcb4800();
        dcb.BaudRate = c.rate;
        dcb.StopBits = c.stopBits;
        dcb.Flags |= c.flags;
        dcb.XonChar = 1;
        dcb.XoffChar = 2;
        core.SetDCB(dcb);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);  // the master sees the slave's settings
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.stopBits != ONESTOPBIT);
        EXPECT_EQ(bool(t.c_cflag & CRTSCTS), bool(c.flags & DCB_fOutxCtsFlow));
        EXPECT_EQ(bool(t.c_iflag & IXON), bool(c.flags & DCB_fOutX));
        EXPECT_EQ(t.c_cc[VSTART], 1);
        EXPECT_EQ(t.c_cc[VSTOP], 2);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));  // raw
    }
}

TEST(AfComPortCore, OriginalSettingsAreRestoredOnClose)
{
    PtyDevice pty(25);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Master(), &before), 0);
    TAfComPortCore core;
    TAfDCB dcb = Dcb4800();
    dcb.StopBits = TWOSTOPBITS;
    dcb.Flags |= DCB_fOutX;
    core.SetDCB(dcb);
    ASSERT_TRUE(core.OpenComPort(25));
    core.CloseComPort();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Master(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Open and close a hundred times while a receiver streams: every event the
// core fires comes between an open and the close that follows it, and is an
// event a receiver's input can cause, with a sane payload.
TEST(AfComPortCore, RepeatedOpenAndCloseWhileStreaming)
{
    PtyDevice pty(26);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    std::mutex mutex;
    bool open = false;
    int inputEvents = 0, drained = 0, whileClosed = 0;
    std::vector<std::string> odd;
    core.OnCoreEvent = [&](TAfComPortCore*, TAfCoreEvent kind, uint32_t data, std::exception_ptr error) {
        std::lock_guard lock(mutex);
        whileClosed += !open;
        if (kind == ceCommEvent && data == EV_RXCHAR && !error)
            ++inputEvents;
        else if (kind == ceDataAvailable && data > 0 && !error)
            ++inputEvents;
        else if (kind == ceOutBufFree && data == 0 && !error)
            ++drained;
        else
            odd.push_back(std::to_string(int(kind)) + "/" + std::to_string(data));
    };
    auto setOpen = [&](bool value) {
        std::lock_guard lock(mutex);
        open = value;
    };
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            pty.TryWrite("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 100; ++i) {
        setOpen(true);  // before the threads start: they may fire at once
        ASSERT_TRUE(core.OpenComPort(26));
        char buf[256];
        core.ReadData(buf, sizeof buf);
        core.WriteData("AT\r\n", 4);
        if (i % 10 == 0)  // now and then long enough for the write to drain
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        core.CloseComPort();
        setOpen(false);  // the threads are joined: nothing fires any more
        ASSERT_FALSE(core.Active());
        pty.Read(1 << 16, 0);  // what the core sent
    }
    // A last open that lasts: input is reported.
    setOpen(true);
    ASSERT_TRUE(core.OpenComPort(26));
    for (int tries = 0; tries < 500; ++tries) {
        {
            std::lock_guard lock(mutex);
            if (inputEvents > 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    core.CloseComPort();
    setOpen(false);
    stop = true;
    receiver.join();
    std::lock_guard lock(mutex);
    EXPECT_EQ(whileClosed, 0);
    EXPECT_TRUE(odd.empty()) << odd.front();
    EXPECT_GT(inputEvents, 0);
    EXPECT_GT(drained, 0);
}

// Line errors that come with data: the data handler's status query sees the
// counters first, yet the poll must still raise EV_ERR for them.
TEST(AfComPortCore, ALineErrorSeenFirstByAStatusQueryStillRaisesEvErr)
{
    PtyDevice pty(28);
    FakeLineCounters counters(pty);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    EventLog log;
    log.Attach(core);
    ASSERT_TRUE(core.OpenComPort(28));
    for (const uint32_t error : {CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_BREAK, CE_RXOVER}) {
        SCOPED_TRACE(error);
        counters.Count(error);
        // What the data handler does as the byte arrives: the count and the
        // errors through the status query.
        EXPECT_EQ(core.GetComStat().Errors, error);
        CoreEvent e;
        bool raised = false;
        while (!raised && log.Next(ceCommEvent, e, 3000))
            raised = (e.data & EV_ERR) != 0;
        EXPECT_TRUE(raised) << "no EV_ERR";
        EXPECT_EQ(core.TakeLineErrors(), error);
    }
    EXPECT_GT(counters.Queries(), 0);
}

// While bytes keep arriving every few milliseconds the comm waits end early
// all the time; the line errors must still be compared every 200 ms.
TEST(AfComPortCore, ALineErrorIsRaisedWhileInputKeepsArriving)
{
    PtyDevice pty(29);
    FakeLineCounters counters(pty);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    std::atomic<bool> errorRaised{false};
    std::atomic<int> inputEvents{0};
    core.OnCoreEvent = [&](TAfComPortCore* sender, TAfCoreEvent kind, uint32_t data, std::exception_ptr) {
        if (kind == ceCommEvent && (data & EV_ERR))
            errorRaised = true;
        if ((kind == ceCommEvent && (data & EV_RXCHAR)) || kind == ceDataAvailable) {
            ++inputEvents;
            char buf[512];
            sender->ReadData(buf, sizeof buf);  // the handler reads, so each byte is news
        }
    };
    ASSERT_TRUE(core.OpenComPort(29));
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            pty.TryWrite("$GPGGA,1");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    counters.Count(CE_FRAME);
    for (int i = 0; i < 300 && !errorRaised; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    receiver.join();
    core.CloseComPort();
    EXPECT_TRUE(errorRaised);
    EXPECT_GT(inputEvents, 10);
}

// The waits hold a fixed number of objects; the thread priorities come from
// a table of seven levels. Neither is ever indexed past its end.
TEST(AfComPortCore, WaitsAndPrioritiesStayWithinTheirTables)
{
    std::deque<TAfPlatformEvent> events;
    for (size_t i = 0; i <= kMaxWaitObjects; ++i)
        events.emplace_back(TAfPlatformEvent::Manual);
    events.back().Set();
    const auto fd = [&](size_t i) { return TAfWaitObject{events[i].Fd(), POLLIN}; };
    EXPECT_EQ(WaitForObjects({fd(0), fd(1), fd(2), fd(3), fd(4), fd(5), fd(6), fd(8)}, 0), 7);
    EXPECT_THROW(WaitForObjects({fd(0), fd(1), fd(2), fd(3), fd(4), fd(5), fd(6), fd(7), fd(8)}, 0),
                 std::length_error);

    const pid_t self = afplatform::CurrentThreadId();
    const int nice = getpriority(PRIO_PROCESS, id_t(self));
    for (const int level : {7, 200, 255}) {
        SCOPED_TRACE(level);
        EXPECT_FALSE(afplatform::SetThreadPriority(self, TThreadPriority(level)));
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(self)), nice);
    }

    // Through the core, on live threads: an unknown level changes nothing.
    PtyDevice pty(30);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    core.SetEventThreadPriority(tpLowest);
    ASSERT_TRUE(core.OpenComPort(30));
    core.SetEventThreadPriority(TThreadPriority(9));
    EXPECT_TRUE(core.Active());
}

// A worker's failure with no hand-over object yet (a bare core, no port
// component registered): the worker must not open a message box itself; the
// message goes to standard error and no window appears.
TEST(AfComPortCore, AWorkerFailureWithoutAHandOverIsWrittenToStandardError)
{
    ASSERT_FALSE(SafeSyncIsGuiThread()) << "a hand-over object exists already";
    // Standard error into a pipe for the length of the test.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    std::string written;
    auto readStderr = [&] {
        char buf[4096];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
            written.append(buf, size_t(n));
    };

    PtyDevice pty(32);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    std::atomic<bool> reported{false};
    core.OnCoreEvent = [&](TAfComPortCore*, TAfCoreEvent kind, uint32_t, std::exception_ptr) {
        if (kind == ceException) {
            reported = true;
            throw rtl::Exception("the report of the failure failed too");
        }
        throw rtl::Exception("receiver handler failed");
    };
    ASSERT_TRUE(core.OpenComPort(32));
    pty.Write("x");
    for (int i = 0; i < 1000 && written.find("failed too") == std::string::npos; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        readStderr();
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    core.OnCoreEvent = nullptr;
    core.CloseComPort();
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    readStderr();
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_TRUE(reported);
    EXPECT_NE(written.find("lotvel: the report of the failure failed too"), std::string::npos) << written;
    EXPECT_TRUE(windows.isEmpty()) << windows.size() << " windows";
}

namespace {

struct ThreadSched {
    int nice;
    int policy;
};

// Nice value and scheduling policy of every thread of this process.
std::vector<ThreadSched> ThreadsSched()
{
    std::vector<ThreadSched> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from field 3 on
        std::vector<std::string> f((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
        if (f.size() > 38)
            out.push_back({std::stoi(f[16]), std::stoi(f[38])});  // fields 19 and 41
    }
    return out;
}

}  // namespace

// Lowering a thread's priority needs no privilege, so these levels hold for
// any user; the levels above normal are tried and fall back to normal.
TEST(AfComPortCore, ThreadPrioritiesReachTheScheduler)
{
    PtyDevice pty(27);
    TAfComPortCore core;
    core.SetDCB(Dcb4800());
    core.SetEventThreadPriority(tpLowest);
    core.SetWriteThreadPriority(tpIdle);
    ASSERT_TRUE(core.OpenComPort(27));
    auto has = [](int nice, int policy) {
        const auto threads = ThreadsSched();
        return std::any_of(threads.begin(), threads.end(),
                           [&](const ThreadSched& t) { return t.nice == nice && t.policy == policy; });
    };
    EXPECT_TRUE(has(10, SCHED_OTHER));  // the event thread at tpLowest
    EXPECT_TRUE(has(19, SCHED_IDLE));   // the write thread at tpIdle
    if (geteuid() == 0) {  // raising a live thread from 10 to 5 needs the privilege
        core.SetEventThreadPriority(tpLower);
        EXPECT_TRUE(has(5, SCHED_OTHER));
    }
}
