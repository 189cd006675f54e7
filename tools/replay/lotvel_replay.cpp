// lotvel-replay: plays a receiver log on a pseudo terminal that COM n names,
// for training and for testing without a receiver. It behaves as a receiver
// does: it sends at the pace of the log's GGA times (or N sentences a
// second), never answers what the port writes (the modem probe "AT" gets no
// "OK"), and loses what nobody reads.
#include "AfComPortCore.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

struct Options {
    std::string log;
    int port = 1;
    double rate = 0;  // sentences a second; 0: the pace of the GGA times
    bool loop = false;
};

const char* const kUsage = "usage: lotvel-replay LOG [--port COMn] [--rate N] [--loop]";

int PortNumber(const std::string& text)
{
    const int n = ComNumberOf(text);
    if (!n)
        throw Failure("bad port: " + text + " (COM1, COM2, ...)");
    return n;
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "--port") {
            o.port = PortNumber(value());
        } else if (a == "--rate") {
            const std::string v = value();
            char* end = nullptr;
            o.rate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.rate > 0 && o.rate <= 10000))
                throw Failure("bad rate: " + v + " (sentences a second, above 0)");
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a.rfind("--", 0) == 0 || !o.log.empty()) {
            throw Failure(kUsage);
        } else {
            o.log = a;
        }
    }
    if (o.log.empty())
        throw Failure(kUsage);
    return o;
}

// The log's sentences, each ending in CR LF as on the wire; "#" lines are
// the capture's notes.
std::vector<std::string> ReadLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path);
    std::vector<std::string> sentences;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        sentences.push_back(line + "\r\n");
    }
    if (sentences.empty())
        throw Failure(path + " holds no sentences");
    return sentences;
}

bool IsGga(const std::string& s) { return s.size() > 7 && s[0] == '$' && s.compare(3, 4, "GGA,") == 0; }

// Seconds of the day of a GGA sentence's time field (hhmmss[.ss]).
std::optional<double> GgaTime(const std::string& s)
{
    const std::string field = s.substr(7, s.find(',', 7) - 7);
    if (field.size() < 6)
        return std::nullopt;
    for (int i = 0; i < 6; ++i)
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
    const int h = std::stoi(field.substr(0, 2)), m = std::stoi(field.substr(2, 2));
    double sec = std::stoi(field.substr(4, 2));
    if (field.size() > 7 && field[6] == '.')
        sec += std::strtod(field.c_str() + 6, nullptr);
    return h * 3600.0 + m * 60.0 + sec;
}

// The pause before each sentence, in seconds. At the GGA pace a GGA waits
// for the time since the previous GGA (one second when the time is missing;
// a jump backwards across midnight counts forwards; a jump of more than a
// minute is a restart of the log and counts as one second); the other
// sentences follow at once.
std::vector<double> Pauses(const std::vector<std::string>& sentences, double rate)
{
    std::vector<double> pauses(sentences.size(), 0.0);
    if (rate > 0) {
        for (size_t i = 1; i < sentences.size(); ++i)
            pauses[i] = 1.0 / rate;
        return pauses;
    }
    std::optional<double> last;
    bool anyGga = false;
    for (size_t i = 0; i < sentences.size(); ++i) {
        if (!IsGga(sentences[i]))
            continue;
        const std::optional<double> t = GgaTime(sentences[i]);
        if (anyGga) {
            double d = 1.0;
            if (t && last) {
                d = *t - *last;
                if (d < -43200)
                    d += 86400;
                if (d < 0 || d > 60)
                    d = 1.0;
            }
            pauses[i] = d;
        }
        anyGga = true;
        if (t)
            last = t;
    }
    if (!anyGga) {
        std::fprintf(stderr, "lotvel-replay: no GGA sentences; sending one sentence a second\n");
        for (size_t i = 1; i < sentences.size(); ++i)
            pauses[i] = 1.0;
    }
    return pauses;
}

// A raw pseudo terminal. The slave side stays open here too, so the
// terminal lives on while the program closes and reopens its port.
class Pty {
public:
    Pty()
    {
        termios raw{};
        cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&raw, B4800);
        char name[256];
        if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            throw Failure(std::string("cannot make a pseudo terminal: ") + std::strerror(errno));
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = name;
    }
    ~Pty()
    {
        ::close(master_);
        ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Path() const { return path_; }

    // Reads and drops what the port wrote (a receiver does not answer),
    // waiting at most `ms` for it.
    void Drain(int ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return;
        char buffer[512];
        while (::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    // Sends a sentence. When the terminal's input queue is full, nobody
    // reads it: what waits there is stale and goes, as a receiver's bytes
    // go nowhere without a listener.
    void Send(const std::string& sentence)
    {
        size_t done = 0;
        for (int attempt = 0; attempt < 2 && done < sentence.size(); ++attempt) {
            while (done < sentence.size()) {
                const ssize_t n = ::write(master_, sentence.data() + done, sentence.size() - done);
                if (n > 0) {
                    done += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
            if (done < sentence.size())
                ::tcflush(slave_, TCIFLUSH);
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

bool IsPseudoTerminal(const fs::path& target) { return target.string().rfind("/dev/pts/", 0) == 0; }

// The link that makes COM n name the terminal. A link left behind by a
// replay that was killed (it points at a pseudo terminal) is replaced; any
// other file there is the user's and stays.
class PortLink {
public:
    PortLink(int port, const std::string& target) : target_(target)
    {
        const std::string link = ComLinkPath(port);
        if (link.empty())
            throw Failure("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
        path_ = link;
        std::error_code ec;
        fs::create_directories(path_.parent_path(), ec);
        if (ec)
            throw Failure("cannot make " + path_.parent_path().string() + ": " + ec.message());
        if (fs::is_symlink(fs::symlink_status(path_, ec))) {
            const fs::path old = fs::read_symlink(path_, ec);
            if (!IsPseudoTerminal(old))
                throw Failure(path_.string() + " already points at " + old.string() +
                              "; remove it to replay on COM" + std::to_string(port));
            fs::remove(path_, ec);
        } else if (fs::exists(fs::symlink_status(path_, ec))) {
            throw Failure(path_.string() + " exists and is not a link; remove it to replay on COM" +
                          std::to_string(port));
        }
        fs::create_symlink(target_, path_, ec);
        if (ec)
            throw Failure("cannot link " + path_.string() + ": " + ec.message());
    }
    ~PortLink()
    {
        // Only our own link: someone may have pointed the port elsewhere since.
        std::error_code ec;
        if (fs::read_symlink(path_, ec) == target_ && !ec)
            fs::remove(path_, ec);
    }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    fs::path target_;
};

// Waits until `until`, dropping what the port writes meanwhile; false when a
// stop was asked for.
bool WaitUntil(Pty& pty, Clock::time_point until)
{
    for (;;) {
        if (stopRequested)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return true;
        pty.Drain(static_cast<int>(std::min<long long>(left, 100)));
    }
}

int Run(const Options& o)
{
    const std::vector<std::string> sentences = ReadLog(o.log);
    const std::vector<double> pauses = Pauses(sentences, o.rate);

    struct sigaction sa {};
    sa.sa_handler = RequestStop;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Pty pty;
    const PortLink link(o.port, pty.Path());
    std::printf("COM%d\t%s\t%s\n", o.port, pty.Path().c_str(), link.Path().c_str());
    std::fflush(stdout);

    auto next = Clock::now();
    long long sent = 0;
    do {
        for (size_t i = 0; i < sentences.size(); ++i) {
            double pause = pauses[i];
            if (i == 0 && sent > 0)  // from the end of the log back to its start
                pause = o.rate > 0 ? 1.0 / o.rate : 1.0;
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause));
            if (!WaitUntil(pty, next))
                return 0;
            pty.Send(sentences[i]);
            ++sent;
        }
    } while (o.loop);
    // The last sentence gets a second to be read before the terminal goes.
    WaitUntil(pty, Clock::now() + std::chrono::seconds(1));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lotvel-replay: %s\n", e.what());
        return 1;
    }
}
