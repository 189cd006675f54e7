// lotvel-replay: plays a receiver log on a pseudo terminal that COM n names,
// for training and for testing without a receiver. It behaves as a receiver
// does: it sends at the pace of the log's GGA times (or N sentences a
// second), never answers what the port writes (the modem probe "AT" gets no
// "OK"), and loses what nobody reads. A survey's raw record (lines behind
// tag blocks with their receive time and port) is played at the pace of
// its tags, each port's lines on a port of its own.
#include "AfComPortCore.h"
#include "rawrecord.h"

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
#include <algorithm>
#include <filesystem>
#include <memory>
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
    std::vector<int> ports;  // as given; none: COM1, or a raw record's own
    double rate = 0;         // sentences a second (a raw record: times faster); 0: the log's pace
    bool loop = false;
};

const char* const kUsage = "usage: lotvel-replay LOG [--port COMn]... [--rate N] [--loop]";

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
            o.ports.push_back(PortNumber(value()));
        } else if (a == "--rate") {
            const std::string v = value();
            char* end = nullptr;
            o.rate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.rate > 0 && o.rate <= 10000))
                throw Failure("bad rate: " + v + " (above 0)");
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

bool IsGga(std::string_view s) { return s.size() > 7 && s[0] == '$' && s.substr(3, 4) == "GGA,"; }

// Seconds of the day of a GGA sentence's time field (hhmmss[.ss]).
std::optional<double> GgaTime(std::string_view s)
{
    const std::string field(s.substr(7, s.find(',', 7) - 7));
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

// A pause in a log longer than this is a restart of the log (or of the
// receiver), played as one second.
constexpr double kLongestPause = 60;

double Bounded(double pause)
{
    return pause < 0 ? 0 : pause > kLongestPause ? 1.0 : pause;
}

// How the log is played, found by reading it once before.
struct Plan {
    enum class Pace { Tags, Gga, Steady } pace = Pace::Steady;
    std::vector<std::string> sources;  // a raw record's ports, in the order they first come
    long long sentences = 0;
};

// The log's lines, read as they are played, in bounded memory; "#" lines
// are the capture's notes.
class LogReader {
public:
    explicit LogReader(const std::string& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw Failure("cannot read " + path + ": " + std::strerror(errno));
        lines_.emplace(fd_);
    }
    ~LogReader() { ::close(fd_); }
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    void Rewind()
    {
        ::lseek(fd_, 0, SEEK_SET);
        lines_.emplace(fd_);
    }
    // The next line that is not a note nor empty; false at the end.
    bool Next(std::string_view& line)
    {
        for (;;) {
            const TRawLineReader::Result r = lines_->Next(line);
            if (r == TRawLineReader::Result::End)
                return false;
            if (r == TRawLineReader::Result::Error)
                throw Failure("cannot read " + path_ + ": " + std::strerror(lines_->Errno()));
            if (r == TRawLineReader::Result::TooLong) {
                ++skipped;
                continue;
            }
            if (!line.empty() && line.front() != '#')
                return true;
        }
    }
    long long skipped = 0;  // lines too long to be sentences

private:
    std::string path_;
    int fd_ = -1;
    std::optional<TRawLineReader> lines_;
};

Plan Scan(const std::string& path)
{
    LogReader log(path);
    Plan plan;
    bool tagged = false, gga = false;
    std::string_view line;
    while (log.Next(line)) {
        ++plan.sentences;
        const TRawLine raw = ParseRawLine(line);
        if (raw.kind == TRawLine::Kind::Tagged) {
            tagged = true;
            if (std::find(plan.sources.begin(), plan.sources.end(), raw.source) == plan.sources.end())
                plan.sources.emplace_back(raw.source);
        }
        gga = gga || IsGga(raw.sentence);
    }
    if (plan.sentences == 0)
        throw Failure(path + " holds no sentences");
    plan.pace = tagged ? Plan::Pace::Tags : gga ? Plan::Pace::Gga : Plan::Pace::Steady;
    return plan;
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
    int Master() const { return master_; }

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

// Reads and drops what the ports wrote (a receiver does not answer),
// waiting at most `ms` for it.
void Drain(const std::vector<std::unique_ptr<Pty>>& ptys, int ms)
{
    std::vector<pollfd> polled;
    for (const auto& pty : ptys)
        polled.push_back({pty->Master(), POLLIN, 0});
    if (::poll(polled.data(), polled.size(), ms) <= 0)
        return;
    char buffer[512];
    for (const pollfd& p : polled)
        if (p.revents & POLLIN)
            while (::read(p.fd, buffer, sizeof buffer) > 0) {
            }
}

// Waits until `until`, dropping what the ports write meanwhile; false when a
// stop was asked for.
bool WaitUntil(const std::vector<std::unique_ptr<Pty>>& ptys, Clock::time_point until)
{
    for (;;) {
        if (stopRequested)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return true;
        Drain(ptys, static_cast<int>(std::min<long long>(left, 100)));
    }
}

// The ports a log is played on: a raw record's in the order its tags name
// them, each on the port given for it or on the port its tags name; any
// other log on the one port given, or COM1.
std::vector<int> PortsOf(const Plan& plan, const Options& o)
{
    if (plan.pace != Plan::Pace::Tags) {
        if (o.ports.size() > 1)
            throw Failure("the log names no ports: give one --port");
        return {o.ports.empty() ? 1 : o.ports.front()};
    }
    std::string names;
    for (const std::string& s : plan.sources)
        names += (names.empty() ? "" : ", ") + (s.empty() ? std::string("(no name)") : s);
    if (!o.ports.empty()) {
        if (o.ports.size() != plan.sources.size())
            throw Failure("the record holds " + std::to_string(plan.sources.size()) + " ports (" + names +
                          "): give a --port for each, in that order, or none");
        return o.ports;
    }
    std::vector<int> ports;
    for (const std::string& s : plan.sources) {
        const int n = ComNumberOf(s);
        if (!n)
            throw Failure("the record's port " + (s.empty() ? std::string("(no name)") : s) +
                          " is no COM port: give a --port for each of " + names);
        ports.push_back(n);
    }
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = i + 1; j < ports.size(); ++j)
            if (ports[i] == ports[j])
                throw Failure("the record's ports " + names + " are one COM port: give a --port for each");
    return ports;
}

int Run(const Options& o)
{
    const Plan plan = Scan(o.log);
    const std::vector<int> ports = PortsOf(plan, o);
    if (plan.pace == Plan::Pace::Steady && o.rate == 0)
        std::fprintf(stderr, "lotvel-replay: no GGA sentences; sending one sentence a second\n");

    struct sigaction sa {};
    sa.sa_handler = RequestStop;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::unique_ptr<PortLink>> links;
    for (int port : ports) {
        ptys.push_back(std::make_unique<Pty>());
        links.push_back(std::make_unique<PortLink>(port, ptys.back()->Path()));
        std::printf("COM%d\t%s\t%s\n", port, ptys.back()->Path().c_str(), links.back()->Path().c_str());
    }
    std::fflush(stdout);

    LogReader log(o.log);
    auto next = Clock::now();
    long long sent = 0, broken = 0;
    std::string out;
    do {
        if (sent > 0) {
            // From the end of the log back to its start.
            log.Rewind();
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(o.rate > 0 && plan.pace != Plan::Pace::Tags ? 1.0 / o.rate : 1.0));
        }
        std::optional<double> lastGga;
        std::optional<int64_t> lastTag;
        bool first = true, anyGga = false;
        std::string_view line;
        while (log.Next(line)) {
            const TRawLine raw = ParseRawLine(line);
            double pause = 0;
            size_t port = 0;
            if (plan.pace == Plan::Pace::Tags) {
                // A line whose tag does not read has no time nor port.
                if (raw.kind != TRawLine::Kind::Tagged) {
                    ++broken;
                    continue;
                }
                port = size_t(std::find(plan.sources.begin(), plan.sources.end(), raw.source) - plan.sources.begin());
                if (lastTag)
                    pause = Bounded((raw.timeMs - *lastTag) / 1000.0) / (o.rate > 0 ? o.rate : 1.0);
                lastTag = raw.timeMs;
            } else if (o.rate > 0) {
                pause = first ? 0 : 1.0 / o.rate;
            } else if (plan.pace == Plan::Pace::Gga) {
                // A GGA waits for the time since the previous one (one
                // second when a time is missing; across midnight forwards);
                // the other sentences follow at once.
                if (IsGga(raw.sentence)) {
                    const std::optional<double> t = GgaTime(raw.sentence);
                    if (anyGga) {
                        double d = 1.0;
                        if (t && lastGga) {
                            d = *t - *lastGga;
                            if (d < -43200)
                                d += 86400;
                            if (d < 0 || d > kLongestPause)
                                d = 1.0;
                        }
                        pause = d;
                    }
                    anyGga = true;
                    if (t)
                        lastGga = t;
                }
            } else {
                pause = first ? 0 : 1.0;
            }
            first = false;
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause));
            if (!WaitUntil(ptys, next))
                return 0;
            out.assign(raw.sentence);
            out += "\r\n";
            ptys[port]->Send(out);
            ++sent;
        }
    } while (o.loop);
    if (broken + log.skipped > 0)
        std::fprintf(stderr, "lotvel-replay: %lld lines skipped (a broken tag block, or too long)\n", broken + log.skipped);
    // The last sentence gets a second to be read before the terminals go.
    WaitUntil(ptys, Clock::now() + std::chrono::seconds(1));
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
