/*
 * Replaces ioctl for the whole process. TIOCGICOUNT on any descriptor of the registered terminal
 * is answered with the counts the test accumulated. Every other request goes to the next ioctl,
 * found through dlsym. One shared record under one mutex ties the constructor, Count, Queries and
 * this ioctl together.
 */
#include "FakeLineCounters.h"

#include "AfComPortCore.h"

#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <stdexcept>

namespace {

// There is one record per process, so a second FakeLineCounters replaces the first one's terminal
// and resets the counters.
struct Counted {
    std::mutex mutex;
    dev_t device = 0;  // the terminal answered for; 0: none
    serial_icounter_struct counters{};
    // Atomic so that Queries can read it without the mutex.
    std::atomic<int> queries{0};
};

Counted& TheCounted()
{
    static Counted counted;
    return counted;
}

using IoctlFn = int (*)(int, unsigned long, void*);

IoctlFn RealIoctl()
{
    // RTLD_NEXT finds the ioctl behind this one; the lookup happens once.
    static const IoctlFn real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

// Whether fd is a descriptor of the counted terminal; fills the counters.
bool Answer(int fd, void* arg)
{
    Counted& c = TheCounted();
    struct stat st;
    std::lock_guard lock(c.mutex);
    // The match is by the character device's number, so a descriptor opened on the slave by any
    // path matches.
    if (c.device == 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != c.device)
        return false;
    *static_cast<serial_icounter_struct*>(arg) = c.counters;
    ++c.queries;
    return true;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    // The third argument is taken as a pointer and passed on unchanged to the real call.
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request == TIOCGICOUNT && Answer(fd, arg))
        return 0;
    return RealIoctl()(fd, request, arg);
}

FakeLineCounters::FakeLineCounters(const PtyDevice& pty)
{
    struct stat st;
    if (::stat(pty.SlavePath().c_str(), &st) != 0)
        throw std::runtime_error("FakeLineCounters: no terminal");
    Counted& c = TheCounted();
    std::lock_guard lock(c.mutex);
    c.device = st.st_rdev;
    c.counters = {};
    c.queries = 0;
}

FakeLineCounters::~FakeLineCounters()
{
    Counted& c = TheCounted();
    std::lock_guard lock(c.mutex);
    // With the device back to 0, queries reach the real driver again.
    c.device = 0;
}

void FakeLineCounters::Count(uint32_t errors)
{
    Counted& c = TheCounted();
    std::lock_guard lock(c.mutex);
    // Each set flag adds one: CE_FRAME|CE_RXPARITY adds one to frame and one to parity.
    c.counters.frame += (errors & CE_FRAME) != 0;
    c.counters.overrun += (errors & CE_OVERRUN) != 0;
    c.counters.parity += (errors & CE_RXPARITY) != 0;
    c.counters.brk += (errors & CE_BREAK) != 0;
    c.counters.buf_overrun += (errors & CE_RXOVER) != 0;
}

int FakeLineCounters::Queries() const
{
    return TheCounted().queries;
}
