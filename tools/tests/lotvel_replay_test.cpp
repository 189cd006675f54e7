// lotvel-replay run as a program: the port it makes is opened through the
// COM link as the survey form opens it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "nmealogs.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Gga(const std::string& time)
{
    return WithChecksum("$GPGGA," + time + ",4305.1234,N,13156.5678,E,1,08,0.9,5.0,M,0.0,M,,");
}

// A private configuration folder and a log file for one test.
class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lotvel-replay-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        link_ = home_ / "lotvel" / "ports" / "com7";
    }
    void TearDown() override
    {
        Stop();
        fs::remove_all(home_);
    }

    void WriteLog(const std::vector<std::string>& lines)
    {
        log_ = home_ / "receiver.log";
        std::ofstream out(log_, std::ios::binary);
        out << "# a note of the capture, not a sentence\n";
        for (const auto& l : lines)
            out << l << "\n";  // bare LF: the replay sends CR LF
    }

    // Starts the replay and waits for its first line (the port is ready).
    std::string Start(const std::vector<std::string>& options)
    {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args{std::string(LOTVEL_BIN_DIR) + "/lotvel-replay", log_.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Exit status of the replay, waiting for it.
    int Wait()
    {
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        ::close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }

    // The next line the replay printed.
    std::string OutLine()
    {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Opens COM 7 (or COM n) as the port does: through the link, raw.
    int OpenPort(int n = 7)
    {
        const fs::path link = home_ / "lotvel" / "ports" / ("com" + std::to_string(n));
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << link;
        termios t{};
        ::tcgetattr(fd, &t);
        cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        return fd;
    }

    // Lines read from the port until `count` arrived or `ms` passed, each
    // with the time it arrived.
    static std::vector<std::pair<std::string, double>> ReadLines(int fd, size_t count, int ms)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::vector<std::pair<std::string, double>> lines;
        std::string pending;
        while (lines.size() < count) {
            const int left =
                ms - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            for (size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
                lines.emplace_back(pending.substr(0, eol),
                                   std::chrono::duration<double>(Clock::now() - start).count());
                pending.erase(0, eol + 2);
            }
        }
        return lines;
    }

    // A raw record: lines behind tag blocks of (ms since the start, port).
    void WriteRecord(const std::vector<std::tuple<int, std::string, std::string>>& lines)
    {
        log_ = home_ / "survey.2026-06-15.nmea";
        std::ofstream out(log_, std::ios::binary);
        for (const auto& [ms, port, sentence] : lines) {
            char body[64];
            std::snprintf(body, sizeof body, "c:%d.%03d,s:", 1781500000 + ms / 1000, ms % 1000);
            const std::string block = body + port;
            unsigned sum = 0;
            for (char c : block)
                sum ^= static_cast<unsigned char>(c);
            char tail[8];
            std::snprintf(tail, sizeof tail, "*%02X\\", sum);
            out << "\\" << block << tail << sentence << "\r\n";
        }
    }

    fs::path home_, link_, log_;
    pid_t pid_ = 0;
    int out_ = -1;
};

}  // namespace

// The port gets the log's sentences in order, ending in CR LF; the modem
// probe is never answered; at the end of the log the link goes.
TEST_F(ReplayTest, SendsTheLogInOrderAndNeverAnswersTheProbe)
{
    std::vector<std::string> log;
    for (int i = 0; i < 6; ++i) {
        log.push_back(Gga("1200" + std::to_string(10 + i) + ".00"));
        log.push_back(WithChecksum("$GPVTG,90.0,T,,M,5.0,N,9.3,K,A"));
    }
    WriteLog(log);
    const std::string ready = Start({"--port", "COM7", "--rate", "4"});
    EXPECT_EQ(ready.substr(0, 5), "COM7\t");
    ASSERT_TRUE(fs::is_symlink(link_));
    EXPECT_EQ(fs::read_symlink(link_).string().rfind("/dev/pts/", 0), 0u);

    const int fd = OpenPort();
    ASSERT_EQ(::write(fd, "AT\r\n", 4), 4);
    const auto lines = ReadLines(fd, log.size(), 8000);
    ::close(fd);
    // Opened a moment after the start: the first sentences may have gone
    // out before anyone listened; what arrives is the log's tail, in order.
    ASSERT_GE(lines.size(), log.size() - 2);
    const size_t offset = log.size() - lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].first, log[offset + i]) << i;

    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

// At the pace of the GGA times, sentences one second apart in the log
// arrive about a second apart.
TEST_F(ReplayTest, KeepsThePaceOfTheGgaTimes)
{
    WriteLog({Gga("235958.00"), WithChecksum("$GPGSA,A,3,,,,,,,,,,,,,1.0,0.9,0.5"), Gga("235959.00"), Gga("000000.00"),
              Gga("000001.00")});
    Start({"--port", "7"});
    const int fd = OpenPort();
    const auto lines = ReadLines(fd, 5, 8000);
    ::close(fd);
    ASSERT_GE(lines.size(), 3u);
    // The last three are GGA sentences of successive seconds, across midnight.
    const size_t n = lines.size();
    EXPECT_GE(lines[n - 1].second - lines[n - 3].second, 1.7);
    EXPECT_LE(lines[n - 1].second - lines[n - 3].second, 4.0);
    EXPECT_EQ(Wait(), 0);
}

// Looping goes on until the replay is told to stop, and the link goes then.
TEST_F(ReplayTest, LoopsUntilStoppedAndRemovesItsLink)
{
    WriteLog({Gga("120000.00")});
    Start({"--port", "COM7", "--rate", "20", "--loop"});
    const int fd = OpenPort();
    EXPECT_GE(ReadLines(fd, 5, 5000).size(), 5u);
    ::close(fd);
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

// A link left by a killed replay (a pseudo terminal) is taken over; a link
// the user made to a real device is kept and the replay refuses.
TEST_F(ReplayTest, ReplacesStaleLinksButKeepsTheUsers)
{
    WriteLog({Gga("120000.00")});
    fs::create_directories(link_.parent_path());
    fs::create_symlink("/dev/pts/999", link_);
    Start({"--port", "COM7", "--rate", "10", "--loop"});
    EXPECT_NE(fs::read_symlink(link_).string(), "/dev/pts/999");
    Stop();

    fs::remove(link_);
    fs::create_symlink("/dev/ttyUSB0", link_);
    const std::string ready = Start({"--port", "COM7"});
    EXPECT_EQ(ready, "");
    EXPECT_EQ(Wait(), 1);
    EXPECT_EQ(fs::read_symlink(link_).string(), "/dev/ttyUSB0");
}

namespace {

// The lines a port got, each with when it came (seconds).
using Arrivals = std::vector<std::pair<std::string, double>>;

// Reads two ports at once until `count` lines came or `ms` passed.
std::pair<Arrivals, Arrivals> ReadTwo(int a, int b, size_t count, int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Arrivals got[2];
    std::string pending[2];
    while (got[0].size() + got[1].size() < count) {
        const int left = ms - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (left <= 0 || ::poll(p, 2, left) <= 0)
            break;
        for (int k = 0; k < 2; ++k) {
            if (!(p[k].revents & POLLIN))
                continue;
            char buffer[256];
            const ssize_t n = ::read(p[k].fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending[k].append(buffer, size_t(n));
            for (size_t eol; (eol = pending[k].find("\r\n")) != std::string::npos;) {
                got[k].emplace_back(pending[k].substr(0, eol), std::chrono::duration<double>(Clock::now() - start).count());
                pending[k].erase(0, eol + 2);
            }
        }
    }
    return {got[0], got[1]};
}

}  // namespace

// A survey's raw record goes out at the pace of its tags, each port's lines
// on the port its tags name (or the one given for it, in the order the
// record names them), without their tag blocks; a line whose tag block does
// not read is not sent.
TEST_F(ReplayTest, PlaysARawRecordAtThePaceOfItsTagsOnItsTwoPorts)
{
    std::vector<std::tuple<int, std::string, std::string>> record;
    std::vector<std::string> gga, dpt;
    for (int k = 0; k < 6; ++k) {
        gga.push_back(Gga("1200" + std::to_string(10 + k) + ".00"));
        dpt.push_back(WithChecksum("$SDDPT," + std::to_string(4 + k) + ".5,0.4"));
        record.emplace_back(k * 1000, "COM7", gga.back());
        record.emplace_back(k * 1000 + 300, "COM8", dpt.back());
    }
    WriteRecord(record);
    {
        // A broken tag block among them: left out.
        std::ofstream out(log_, std::ios::binary | std::ios::app);
        out << "\\c:1781500006.000,s:COM7*00\\" << Gga("120016.00") << "\r\n";
    }
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "ports given" : "the record's own ports");
        const int first = given ? 9 : 7, second = given ? 10 : 8;
        const std::string ready = given ? Start({"--port", "COM9", "--port", "COM10"}) : Start({});
        EXPECT_EQ(ready.substr(0, 5), "COM" + std::to_string(first) + "\t");
        EXPECT_EQ(OutLine().substr(0, 4 + std::to_string(second).size()), "COM" + std::to_string(second) + "\t");
        const int a = OpenPort(first), b = OpenPort(second);
        const auto [onA, onB] = ReadTwo(a, b, 12, 9000);
        ::close(a);
        ::close(b);
        // The first lines may have gone out before anyone listened.
        ASSERT_GE(onA.size(), 5u);
        ASSERT_GE(onB.size(), 5u);
        for (size_t i = 0; i < onA.size(); ++i)
            EXPECT_EQ(onA[i].first, gga[gga.size() - onA.size() + i]);
        for (size_t i = 0; i < onB.size(); ++i)
            EXPECT_EQ(onB[i].first, dpt[dpt.size() - onB.size() + i]);
        // A second between positions, the depth 0.3 s after its position.
        const size_t n = onA.size(), m = onB.size();
        EXPECT_NEAR(onA[n - 1].second - onA[n - 4].second, 3.0, 0.4);
        EXPECT_NEAR(onB[m - 1].second - onA[n - 1].second, 0.3, 0.2);
        EXPECT_EQ(Wait(), 0);
    }
}

// --rate plays a raw record that many times faster; ports that do not match
// the record's are refused before anything is made.
TEST_F(ReplayTest, ARawRecordFasterAndItsPortsChecked)
{
    std::vector<std::tuple<int, std::string, std::string>> record;
    for (int k = 0; k < 8; ++k)
        record.emplace_back(k * 1000, "COM7", Gga("1200" + std::to_string(10 + k) + ".00"));
    WriteRecord(record);
    Start({"--rate", "4"});
    const int fd = OpenPort();
    const auto lines = ReadLines(fd, 8, 8000);
    ::close(fd);
    ASSERT_GE(lines.size(), 5u);
    const size_t n = lines.size();
    EXPECT_NEAR(lines[n - 1].second - lines[n - 5].second, 1.0, 0.3);
    EXPECT_EQ(Wait(), 0);

    EXPECT_EQ(Start({"--port", "COM7", "--port", "COM8"}), "");
    EXPECT_EQ(Wait(), 1);
    WriteRecord({{0, "GPS", Gga("120010.00")}});
    EXPECT_EQ(Start({}), "");
    EXPECT_EQ(Wait(), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}
