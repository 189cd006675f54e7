/*
 * Makes a raw pseudo terminal and maps COM n to its slave through a link com<n>. The link lives in
 * a temporary configuration folder that XDG_CONFIG_HOME points at. The test writes and reads on
 * the non-blocking master side. Unplug closes both sides, and the destructor also removes the
 * link.
 */
#include "PtyDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

const std::string& PtyDevice::ConfigHome()
{
    // The folder is created once per process on first use, and the variable is set before any link
    // exists.
    static const std::string home = [] {
        std::string pattern = (fs::temp_directory_path() / "lotvel-ports-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, hence the writable data().
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        fs::create_directories(fs::path(pattern) / "lotvel" / "ports");
        ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        return pattern;
    }();
    return home;
}

void PtyDevice::Link(int comNumber, const std::string& target)
{
    // Removing first lets create_symlink succeed when the link already exists.
    Unlink(comNumber);
    fs::create_symlink(target, fs::path(ConfigHome()) / "lotvel" / "ports" / ("com" + std::to_string(comNumber)));
}

void PtyDevice::Unlink(int comNumber)
{
    std::error_code ec;
    // The error_code overload makes a missing link no error.
    fs::remove(fs::path(ConfigHome()) / "lotvel" / "ports" / ("com" + std::to_string(comNumber)), ec);
}

PtyDevice::PtyDevice(int comNumber) : comNumber_(comNumber)
{
    char name[256];
    termios raw{};
    // Raw mode passes bytes through without echo or line editing.
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
    Link(comNumber, slavePath_);
}

PtyDevice::~PtyDevice()
{
    Unplug();
    Unlink(comNumber_);
}

void PtyDevice::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The terminal is full: wait up to 1 s for room, then retry, so Write returns only
            // once every byte is taken.
            if (errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "write to pty");
        }
        // A partial write resumes with the remainder.
        bytes.remove_prefix(size_t(n));
    }
}

size_t PtyDevice::TryWrite(std::string_view bytes)
{
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    // A full terminal or an error both give 0.
    return n > 0 ? size_t(n) : 0;
}

std::string PtyDevice::Read(size_t max, int timeOut)
{
    std::string out;
    while (out.size() < max) {
        pollfd p{master_, POLLIN, 0};
        // The time-out restarts for each chunk; a time-out, error or end of file returns what was
        // read so far.
        if (::poll(&p, 1, timeOut) != 1 || !(p.revents & POLLIN))
            break;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, std::min(sizeof buf, max - out.size()));
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

unsigned PtyDevice::Speed() const
{
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0)
        return 0;
    // This is the speed constant (B4800), not bits per second.
    return unsigned(cfgetospeed(&t));
}

void PtyDevice::Unplug()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    // Setting both to -1 makes a second Unplug, such as the destructor's, close nothing.
    master_ = slave_ = -1;
}
