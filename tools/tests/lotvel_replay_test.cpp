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

    // Opens COM 7 as the port does: through the link, raw.
    int OpenPort()
    {
        const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << link_;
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
