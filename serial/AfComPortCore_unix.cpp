// The platform layer of the serial port core on Linux terminal devices.
#include "AfComPortCore_p.h"

#include "AfUtils.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <cstring>
#include <filesystem>
#include <vector>

// The kernel's arbitrary-rate terminal record (TCGETS2/TCSETS2); glibc's
// termios.h does not declare it and the kernel header clashes with it.
struct termios2 {
    // Field order and sizes must match the kernel's record, because TCGETS2 and TCSETS2 copy it as
    // raw memory to and from the driver.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    // The kernel's record holds 19 control characters, fewer than glibc's termios array;
    // CopyToKernel copies only these 19.
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
#ifndef BOTHER
// In the CBAUD field of c_cflag, BOTHER tells the kernel to take the rates from c_ispeed and
// c_ospeed; ApplyDCB uses it for rates that have no B constant.
#define BOTHER 0010000
#endif

// ---------------------------------------------------------------- events

TAfPlatformEvent::TAfPlatformEvent(Kind kind) : kind_(kind), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // A failed eventfd throws, so a constructed event always holds a valid descriptor.
    if (fd_ < 0)
        throw EAfComPortCoreError("Error creating threads");
}

TAfPlatformEvent::~TAfPlatformEvent()
{
    SafeCloseHandle(fd_);
}

void TAfPlatformEvent::Set()
{
    // Adds 1 to the eventfd counter, which makes the descriptor readable. Several Sets before a
    // read add up, and one read clears them all, so they count as a single signal.
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void TAfPlatformEvent::Reset()
{
    uint64_t value;
    // Reading zeroes the counter. On a counter that is already zero, the non-blocking read fails
    // with EAGAIN and nothing changes.
    [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
}

bool TAfPlatformEvent::Take()
{
    // A manual event is only tested, with a zero-timeout poll, so it stays signalled for every
    // later taker until Reset. An automatic event is consumed by the read: the first successful
    // read zeroes the counter, and the next Take fails until another Set.
    if (kind_ == Manual) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    uint64_t value;
    return ::read(fd_, &value, sizeof value) == sizeof value;
}

bool TAfPlatformEvent::Wait(int TimeOut)
{
    // Readiness and consumption are two steps. If another thread takes an automatic event between
    // them, Wait returns false even though poll saw it set.
    return WaitForObjects({{fd_, POLLIN}}, TimeOut) == 0 && Take();
}

int WaitForObjects(std::initializer_list<TAfWaitObject> objects, int TimeOut, short* revents)
{
    // A wait holds at most kMaxWaitObjects descriptors; a longer list throws before anything is
    // polled.
    std::array<pollfd, kMaxWaitObjects> fds;
    if (objects.size() > fds.size())
        throw std::length_error("WaitForObjects: more objects than a wait can hold");
    int n = 0;
    for (const TAfWaitObject& o : objects)
        fds[size_t(n++)] = pollfd{o.fd, o.events, 0};
    for (;;) {
        const int r = ::poll(fds.data(), nfds_t(n), TimeOut);
        // A signal restarts poll; the full TimeOut is passed again.
        if (r < 0 && errno == EINTR)
            continue;
        // A timeout (r == 0) and any other poll error both give -1. A negative TimeOut makes poll
        // wait without limit.
        if (r <= 0)
            return -1;
        // The result is the index of the first ready object in list order, so earlier objects win
        // when several are ready at once. Its revents flags go to the caller when asked for.
        for (int i = 0; i < n; ++i) {
            if (fds[size_t(i)].revents != 0) {
                if (revents)
                    *revents = fds[size_t(i)].revents;
                return i;
            }
        }
        return -1;
    }
}

uint16_t ComNumberOf(std::string_view name)
{
    // The prefix is dropped only when digits can follow it. For example "COM3" becomes "3", while
    // "COM" alone stays as it is and fails the digit test below.
    if (name.size() > 3 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com"))
        name.remove_prefix(3);
    // One to five digits only. "COM12a" and "" give 0, and so does "0" itself through the loop.
    if (name.empty() || name.size() > 5 || name.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    unsigned n = 0;
    for (char digit : name)
        n = n * 10 + unsigned(digit - '0');
    // Five digits can exceed 16 bits: "70000" gives 70000, which is over 0xFFFF, so the result is
    // 0.
    return n <= 0xFFFF ? uint16_t(n) : 0;
}

std::string ComLinkPath(int comNumber)
{
    const std::string folder = rtl::UserConfigFolder();
    // An empty config folder gives an empty path, which DevicePath treats as "no link". Otherwise
    // number 3 gives "<folder>/ports/com3".
    return folder.empty() ? folder : folder + "/ports/com" + std::to_string(comNumber);
}

namespace afplatform {

// ---------------------------------------------------------------- devices

std::string DevicePath(int comNumber)
{
    const std::string link = ComLinkPath(comNumber);
    struct stat st;
    if (!link.empty() && ::lstat(link.c_str(), &st) == 0)
        return link;  // a link whose target is missing opens as a missing device
    // Without a link, COM numbers count from 1 and ttyS numbers from 0: COM1 opens /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

TAfOpenFailure OpenFailureOf(int error)
{
    switch (error) {
    // Maps errno from open, flock or the tty checks to the failure classes the caller reports. Any
    // errno not listed falls to Other.
    case 0: return TAfOpenFailure::None;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
    case ELOOP: return TAfOpenFailure::NoDevice;
    case EACCES:
    case EPERM: return TAfOpenFailure::NoPermission;
    case EBUSY:
    case EWOULDBLOCK: return TAfOpenFailure::Busy;
    case ENOTTY: return TAfOpenFailure::NotSerial;
    default: return TAfOpenFailure::Other;
    }
}

namespace {

// Fills in what a report of the failure names besides its reason.
void DescribeFailure(const std::string& path, int error, EAfComPortCoreError::Details& failure)
{
    failure.failure = OpenFailureOf(error);
    failure.error = error;
    failure.path = path;
    // The error_code overloads keep these filesystem queries from throwing while a failure is
    // being described.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        failure.target = std::filesystem::read_symlink(path, ec).string();
    struct stat st;
    // The group is looked up only for permission failures. stat follows links, so this is the
    // device's own group. If 16384 bytes are too small for the entry, getgrgid_r fails and the
    // group stays empty.
    if (failure.failure == TAfOpenFailure::NoPermission && ::stat(path.c_str(), &st) == 0) {
        std::vector<char> buffer(16384);
        group g{};
        group* found = nullptr;
        if (::getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) == 0 && found)
            failure.group = found->gr_name;
    }
}

}  // namespace

int OpenDevice(const std::string& path, TAfDeviceState& state, EAfComPortCoreError::Details& failure)
{
    // Cleared first so that a successful open leaves no details behind.
    failure = {};
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_NONBLOCK keeps
    // open and later reads and writes from waiting on the line.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        DescribeFailure(path, errno, failure);
        return -1;
    }
    // Exclusive: TIOCEXCL keeps other programs out, but not a privileged
    // one; the lock covers that and a second opener within this process.
    int error = 0;
    // The checks run in order: a terminal, then the lock, then the settings. The first failure
    // decides the reported error, and the descriptor is closed. A held lock (EWOULDBLOCK) is
    // reported as EBUSY, which maps to Busy.
    if (!::isatty(fd))
        error = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::tcgetattr(fd, &state.original) != 0)
        error = errno;
    if (error != 0) {
        DescribeFailure(path, error, failure);
        SafeCloseHandle(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    // With the settings saved, CloseDevice can restore them.
    state.haveOriginal = true;
    serial_icounter_struct ic{};
    // Both counter baselines start from one snapshot taken at open, so errors counted before the
    // port was opened are never reported.
    state.haveCounters = ::ioctl(fd, TIOCGICOUNT, &ic) == 0;
    if (state.haveCounters)
        state.statusCounters = state.pollCounters = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    // The line state at open is the baseline; TakeLineChanges reports only changes after it.
    state.haveModemLines = ::ioctl(fd, TIOCMGET, &state.modemLines) == 0;
    return fd;
}

void CloseDevice(int& fd, TAfDeviceState& state)
{
    // A closed port (negative descriptor) is left alone.
    if (fd < 0)
        return;
    // The original settings are restored before exclusivity is dropped and the descriptor is
    // closed. Closing also releases the flock.
    if (state.haveOriginal)
        ::tcsetattr(fd, TCSANOW, &state.original);
    ::ioctl(fd, TIOCNXCL);
    SafeCloseHandle(fd);
    // Fresh state, so a later open takes new baselines.
    state = TAfDeviceState{};
}

bool SetTimeouts(int fd)
{
    // Reads return at once with what is waiting; the descriptor is
    // non-blocking, and VMIN/VTIME 0 says the same to the line discipline.
    termios t;
    if (::tcgetattr(fd, &t) != 0)
        return false;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SetupQueues(int, int inSize, int outSize)
{
    // The kernel's queues have sizes of their own; only nonsense is refused.
    return inSize > 0 && outSize > 0;
}

namespace {

struct StandardSpeed {
    uint32_t rate;
    speed_t code;
};
// Rates missing from this table, such as 14400 or 256000 from TAfBaudrate, go through BOTHER in
// ApplyDCB.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t StandardCode(uint32_t rate)
{
    for (const StandardSpeed& s : kStandardSpeeds)
        if (s.rate == rate)
            return s.code;
    // B0 stands for "no standard code". DCBToTermios rejects a rate of 0, so B0 never means a
    // requested speed here.
    return B0;
}

void CopyToKernel(const termios& t, termios2& k)
{
    // Everything but the speeds; ApplyDCB sets those itself after the copy.
    k.c_iflag = t.c_iflag;
    k.c_oflag = t.c_oflag;
    k.c_cflag = t.c_cflag;
    k.c_lflag = t.c_lflag;
    k.c_line = t.c_line;
    std::memcpy(k.c_cc, t.c_cc, sizeof k.c_cc);
}

// Every bit the DCB decides about framing and hardware flow is cleared before being rebuilt, so no
// old setting survives a change.
constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

}  // namespace

bool DCBToTermios(const TAfDCB& dcb, termios& t, speed_t& standardSpeed)
{
    // ByteSize from 5 to 8 is checked before it indexes kSizes below.
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS ||
        dcb.BaudRate == 0)
        return false;

    // Raw: no line editing, no translation, no signals; modem lines do not
    // gate reception (a receiver raises no carrier).
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~kFramingBits;
    // CREAD enables the receiver; CLOCAL keeps a missing carrier from blocking or hanging up the
    // line.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // For example, ByteSize 7 gives kSizes[2], which is CS7.
    t.c_cflag |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    // With CMSPAR, PARODD chooses mark parity and its absence chooses space parity; ReadDCB
    // decodes the bits the same way.
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // Without the parity flag, IGNPAR has the line discipline ignore parity and framing errors
    // instead of checking for them.
    if (dcb.Flags & DCB_fParity)
        t.c_iflag |= INPCK;
    else
        t.c_iflag |= IGNPAR;
    // One and a half stop bits: CSTOPB, which a UART sends as 1.5 with five
    // data bits and as 2 otherwise.
    if (dcb.StopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    // CRTSCTS governs both directions at once, so either flag turns on both; ReadDCB then reports
    // both flags set.
    if (dcb.Flags & (DCB_fOutxCtsFlow | DCB_fRtsControlHandshake))
        t.c_cflag |= CRTSCTS;
    if (dcb.Flags & DCB_fOutX)
        t.c_iflag |= IXON;
    if (dcb.Flags & DCB_fInX)
        t.c_iflag |= IXOFF;
    // The XON and XOFF characters are stored even when software flow control is off.
    t.c_cc[VSTART] = cc_t(dcb.XonChar);
    t.c_cc[VSTOP] = cc_t(dcb.XoffChar);

    // For a non-standard rate, the termios speed is left as it was; the caller must set it through
    // termios2.
    standardSpeed = StandardCode(dcb.BaudRate);
    if (standardSpeed != B0) {
        cfsetispeed(&t, standardSpeed);
        cfsetospeed(&t, standardSpeed);
    }
    return true;
}

bool ApplyDCB(int fd, const TAfDCB& dcb)
{
    termios t;
    speed_t speed;
    // Framing and flags are applied first. A non-standard rate then needs a second step on top of
    // them.
    if (::tcgetattr(fd, &t) != 0 || !DCBToTermios(dcb, t, speed) || ::tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    // For example, 14400 baud: StandardCode returns B0, so the current record is fetched, the new
    // flags are copied over it, CBAUD is replaced by BOTHER, and both speeds are set to 14400.
    if (speed == B0) {
        termios2 k;
        if (::ioctl(fd, TCGETS2, &k) != 0)
            return false;
        CopyToKernel(t, k);
        k.c_cflag = (k.c_cflag & ~CBAUD) | BOTHER;
        k.c_ispeed = k.c_ospeed = dcb.BaudRate;
        if (::ioctl(fd, TCSETS2, &k) != 0)
            return false;
    }
    // DTR and RTS as the record says (raised unless switched off); a device
    // without modem lines, such as a pseudo terminal, refuses and that is fine.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, (dcb.Flags & (DCB_fDtrControlEnable | DCB_fDtrControlHandshake)) ? TIOCMBIS : TIOCMBIC, &dtr);
    ::ioctl(fd, (dcb.Flags & (DCB_fRtsControlEnable | DCB_fRtsControlHandshake)) ? TIOCMBIS : TIOCMBIC, &rts);
    // tcsetattr succeeds when any part was taken: check that the device
    // keeps the framing and the rate it was given.
    TAfDCB back = dcb;
    // The read-back starts from a copy of dcb, so fields that ReadDCB does not decode keep the
    // values that were asked for.
    if (!ReadDCB(fd, back))
        return false;
    // Stop bits are compared only as "one" against "more than one", because the device stores 1.5
    // and 2 as the same CSTOPB bit.
    return back.BaudRate == dcb.BaudRate && back.ByteSize == dcb.ByteSize && back.Parity == dcb.Parity &&
           (back.StopBits == ONESTOPBIT) == (dcb.StopBits == ONESTOPBIT);
}

bool ReadDCB(int fd, TAfDCB& dcb)
{
    termios2 k;
    // TCGETS2 gives the numeric rate in c_ospeed whether it was set through a B constant or
    // through BOTHER.
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    dcb.DCBlength = sizeof(TAfDCB);
    dcb.BaudRate = k.c_ospeed;
    switch (k.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    // CS8 and any unexpected size value both read as 8.
    default: dcb.ByteSize = 8; break;
    }
    if (!(k.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (k.c_cflag & CMSPAR)
        dcb.Parity = (k.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (k.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    // CSTOPB cannot tell 1.5 from 2. An existing ONE5STOPBITS or TWOSTOPBITS value is kept; a
    // caller holding ONESTOPBIT gets TWOSTOPBITS.
    if (!(k.c_cflag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else if (dcb.StopBits == ONESTOPBIT)
        dcb.StopBits = TWOSTOPBITS;
    // Only the flags decoded below are cleared; the DTR and RTS control flags are left as the
    // caller had them.
    dcb.Flags &= ~(DCB_fOutxCtsFlow | DCB_fRtsControlHandshake | DCB_fOutX | DCB_fInX | DCB_fParity);
    if (k.c_cflag & CRTSCTS)
        dcb.Flags |= DCB_fOutxCtsFlow | DCB_fRtsControlHandshake;
    if (k.c_iflag & IXON)
        dcb.Flags |= DCB_fOutX;
    if (k.c_iflag & IXOFF)
        dcb.Flags |= DCB_fInX;
    if (k.c_iflag & INPCK)
        dcb.Flags |= DCB_fParity;
    dcb.XonChar = char(k.c_cc[VSTART]);
    dcb.XoffChar = char(k.c_cc[VSTOP]);
    return true;
}

bool QueueCounts(int fd, uint32_t& in, uint32_t& out)
{
    int i = 0, o = 0;
    if (::ioctl(fd, FIONREAD, &i) != 0)
        return false;
    // A device without an output count still reports success, with 0 bytes waiting to go out.
    // Negative counts are clamped to 0 below.
    if (::ioctl(fd, TIOCOUTQ, &o) != 0)
        o = 0;
    in = uint32_t(std::max(i, 0));
    out = uint32_t(std::max(o, 0));
    return true;
}

// The caller passes one of the two baselines in state, so each consumer sees the changes since its
// own last call. A changed counter sets its flag only; how many errors occurred is not reported.
// For example, frame going from 3 to 5 gives CE_FRAME.
uint32_t TakeCounterErrors(int fd, const TAfDeviceState& state, TAfDeviceState::Counters& baseline)
{
    if (!state.haveCounters)
        return 0;
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return 0;
    const TAfDeviceState::Counters now{ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    uint32_t errors = 0;
    // The test is inequality rather than greater-than, so a counter that wrapped around still
    // counts as a change.
    if (now.frame != baseline.frame)
        errors |= CE_FRAME;
    if (now.overrun != baseline.overrun)
        errors |= CE_OVERRUN;
    if (now.parity != baseline.parity)
        errors |= CE_RXPARITY;
    if (now.brk != baseline.brk)
        errors |= CE_BREAK;
    if (now.bufOverrun != baseline.bufOverrun)
        errors |= CE_RXOVER;
    // The baseline advances so the same errors are not reported twice.
    baseline = now;
    return errors;
}

uint32_t TakeLineChanges(int fd, TAfDeviceState& state)
{
    if (!state.haveModemLines)
        return 0;
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) != 0)
        return 0;
    // XOR against the last reading marks every line that changed in either direction. For example,
    // CTS dropping while DCD rises gives EV_CTS | EV_RLSD. Changes of DTR and RTS are tracked but
    // produce no event.
    const int changed = lines ^ state.modemLines;
    state.modemLines = lines;
    uint32_t mask = 0;
    if (changed & TIOCM_CTS)
        mask |= EV_CTS;
    if (changed & TIOCM_DSR)
        mask |= EV_DSR;
    if (changed & TIOCM_CD)
        mask |= EV_RLSD;
    if (changed & TIOCM_RI)
        mask |= EV_RING;
    return mask;
}

bool Escape(int fd, uint32_t code)
{
    int bit = 0;
    unsigned long request = 0;
    switch (code) {
    case SETDTR: bit = TIOCM_DTR; request = TIOCMBIS; break;
    case CLRDTR: bit = TIOCM_DTR; request = TIOCMBIC; break;
    case SETRTS: bit = TIOCM_RTS; request = TIOCMBIS; break;
    case CLRRTS: bit = TIOCM_RTS; request = TIOCMBIC; break;
    // Only the four DTR and RTS codes are handled; any other code returns false without touching
    // the device.
    default: return false;
    }
    return ::ioctl(fd, request, &bit) == 0;
}

bool Purge(int fd, int what)
{
    // Both purge flags flush both queues, PurgeInput alone flushes input, and every other value, 0
    // included, flushes output.
    const int queue = what == (PurgeInput | PurgeOutput) ? TCIOFLUSH : what == PurgeInput ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(fd, queue) == 0;
}

int ReadSome(int fd, void* buffer, int count)
{
    // Returns 0 both when count is 0 or less and when nothing is waiting (EAGAIN), and -1 on other
    // errors with errno left for DeviceGone.
    if (count <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(count));
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        // EAGAIN means no data on the non-blocking descriptor, not a failure.
        return errno == EAGAIN ? 0 : -1;
    }
}

int WriteSome(int fd, const void* buffer, int count)
{
    for (;;) {
        const ssize_t n = ::write(fd, buffer, size_t(count));
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        // A full output queue (EAGAIN) gives 0 bytes written rather than an error.
        return errno == EAGAIN ? 0 : -1;
    }
}

bool DeviceGone(int error)
{
    // These errors are taken to mean the device has gone, such as a USB adapter unplugged while
    // open.
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// ---------------------------------------------------------------- threads

pid_t CurrentThreadId()
{
    // The kernel thread ID, which sched_setscheduler and setpriority take, rather than a pthread
    // handle.
    return pid_t(::syscall(SYS_gettid));
}

bool SetThreadPriority(pid_t tid, TThreadPriority priority)
{
    // Nice values per level. Raising above normal needs a privilege an
    // ordinary user lacks; then the thread stays at normal. tpIdle uses the
    // idle scheduling class, which anyone may choose.
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
    // One nice value for each level up to tpTimeCritical; the check below refuses anything beyond
    // the table.
    static_assert(std::size(kNice) == tpTimeCritical + 1);
    if (tid == 0 || size_t(priority) >= std::size(kNice))
        return false;
    sched_param none{};
    const int policy = priority == tpIdle ? SCHED_IDLE : SCHED_OTHER;
    // The policy is set first. Its failure matters only for tpIdle; other levels go on to set
    // their nice value under whatever policy the thread has.
    if (::syscall(SYS_sched_setscheduler, tid, policy, &none) != 0 && priority == tpIdle)
        return false;
    // On Linux, PRIO_PROCESS with a thread ID changes only that thread.
    if (::setpriority(PRIO_PROCESS, id_t(tid), kNice[priority]) == 0)
        return true;
    // A raise that fails for lack of privilege falls back to nice 0 and still counts as success. A
    // failure at normal or below returns false.
    return priority > tpNormal && ::setpriority(PRIO_PROCESS, id_t(tid), 0) == 0;
}

}  // namespace afplatform
