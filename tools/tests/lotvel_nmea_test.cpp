#include "PtyDevice.h"
#include "nmealogs.h"
#include "projoracle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <atomic>
#include <iterator>
#include <thread>

namespace {

struct ToolRun {
    std::string out;
    int status;
};

// Everything the command prints until it ends.
std::string ReadAll(FILE* pipe)
{
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    return out;
}

ToolRun RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{{}, -1};
    if (!pipe)
        return run;
    run.out = ReadAll(pipe);
    run.status = pclose(pipe);
    return run;
}

ToolRun LotvelNmea(const std::string& args)
{
    return RunCommand(std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea " + args + " 2>/dev/null");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// Whatever the chunk sizes, every log gives the same lines: one per GGA
// sentence with a position, carrying the texts read from that sentence.
TEST(LotvelNmea, SameLinesWhateverTheChunks)
{
    for (const LogFile& log : ReceiverLogs()) {
        SCOPED_TRACE(log.name);
        const std::string path = CapturePath(log.name);
        const ToolRun whole = LotvelNmea("--chunk 100000 " + path);
        ASSERT_EQ(whole.status, 0);
        for (const char* chunks : {"--chunk 1", "--chunk 7", "--random-chunks 1", "--random-chunks 99"})
            EXPECT_EQ(LotvelNmea(std::string(chunks) + " " + path).out, whole.out) << chunks;

        std::vector<ExpectedFix> expected;
        for (const ExpectedFix& e : ExpectedFixes(log.bytes))
            if (e.position && !e.latitudeText.empty() && !e.longitudeText.empty())
                expected.push_back(e);
        const auto lines = Lines(whole.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, lines[i].find('\t', lines[i].find('\t', lines[i].find('\t') + 1) + 1)),
                      expected[i].time + "\t" + expected[i].latitudeText + "\t" + expected[i].longitudeText);
    }
}

// X and Y of every position of the real captures where PROJ puts the
// sentence's fields, with every decimal and both hemispheres, in the zone the
// position lies in (west longitudes in zones 31 to 60).
TEST(LotvelNmea, PlanePositionsOfTheRealCapturesAreWherePROJPutsThem)
{
    ProjOracle proj;
    int compared = 0;
    for (const LogFile& log : ReceiverLogs()) {
        SCOPED_TRACE(log.name);
        const ToolRun run = LotvelNmea(CapturePath(log.name));
        ASSERT_EQ(run.status, 0);
        std::vector<ExpectedFix> expected;
        for (const ExpectedFix& e : ExpectedFixes(log.bytes))
            if (e.position)
                expected.push_back(e);
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_TRUE(expected[i].numbers) << i;
            std::istringstream fields(lines[i]);
            std::string time, lat, lon;
            double x = 0, y = 0;
            std::getline(fields, time, '\t');
            std::getline(fields, lat, '\t');
            std::getline(fields, lon, '\t');
            fields >> x >> y;
            const int zone = ProjOracle::ZoneOf(expected[i].longitude);
            const auto [px, py] = proj.Plane(expected[i].latitude, expected[i].longitude, zone);
            EXPECT_NEAR(x, px, 0.01) << lines[i];
            EXPECT_NEAR(y, py, 0.01) << lines[i];
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

// The hemisphere letters place a position: south of the equator X is
// negative, west of Greenwich the zone is 31 to 60, never the east value's.
TEST(LotvelNmea, SouthAndWestAreHonoured)
{
    const struct {
        const char* lat;
        const char* lon;
        double latitude, longitude;
    } cases[] = {
        {"5530.00000,N", "17312.00000,W", 55.5, -173.2},
        {"4044.10000,N", "07330.00000,W", 40 + 44.1 / 60, -73.5},
        {"3356.70000,S", "01825.20000,E", -(33 + 56.7 / 60), 18.42},
        {"3356.70000,S", "07030.00000,W", -(33 + 56.7 / 60), -70.5},
    };
    std::string input;
    for (const auto& c : cases)
        input += WithChecksum(std::string("$GPGGA,120000.00,") + c.lat + "," + c.lon + ",4,12,0.6,5.0,M,1.0,M,,") + "\r\n";
    const std::string file = ::testing::TempDir() + "/hemispheres.nmea";
    std::ofstream(file, std::ios::binary) << input;
    const ToolRun run = LotvelNmea(file);
    ASSERT_EQ(run.status, 0);
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), std::size(cases));
    ProjOracle proj;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream fields(lines[i]);
        std::string skip;
        for (int k = 0; k < 3; ++k)
            std::getline(fields, skip, '\t');
        double x = 0, y = 0;
        fields >> x >> y;
        const int zone = ProjOracle::ZoneOf(cases[i].longitude);
        EXPECT_EQ(int(y / 1e6), zone);
        const auto [px, py] = proj.Plane(cases[i].latitude, cases[i].longitude, zone);
        EXPECT_NEAR(x, px, 0.01);
        EXPECT_NEAR(y, py, 0.01);
    }
}

TEST(LotvelNmea, ReadsStandardInputAndReportsUnreadablePositionsOnStandardError)
{
    const std::string input =
        "# a comment line\n" + WithChecksum("$GPGGA,123519,5530.000,N,03930.000,E,1,08,0.9,545.4,M,46.9,M,,") +
        "\r\n" + WithChecksum("$GPGGA,123520,,,,,1,00,99.9,,,,,,") + "\r\n" +  // a fix without its position fields
        "$GPGGA,123521,5540.000,N,03930.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n";   // no checksum: refused
    const std::string file = ::testing::TempDir() + "/stdin.nmea";
    std::ofstream(file) << input;
    const std::string command = std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea < " + file + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(out.find("123519\t5530 0.00\t03930 0.00\t6153109.43"), std::string::npos) << out;
    EXPECT_NE(out.find("7531713.85"), std::string::npos) << out;
    EXPECT_NE(out.find("unreadable position '' '' (time 123520)"), std::string::npos) << out;
    EXPECT_EQ(out.find("123521"), std::string::npos) << out;
    EXPECT_EQ(LotvelNmea("--chunk 0 x").status != 0, true);
    // An old device's sentences without a checksum, when asked for.
    const ToolRun lenient = LotvelNmea("--accept-without-checksum " + file);
    EXPECT_NE(lenient.out.find("123521\t5540 0.00"), std::string::npos) << lenient.out;
}

// A receiver without a fix (quality empty or 0, zeros or a stale position)
// and a cold-starting one (minutes of 60) give no line.
TEST(LotvelNmea, PrintsNoLineForASentenceWithoutAPosition)
{
    const std::string input = WithChecksum("$GPGGA,120000,5530.000,N,03930.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                              "\r\n" + WithChecksum("$GPGGA,120001,0000.0000,N,00000.0000,E,0,00,,,M,,M,,") +
                              "\r\n" + WithChecksum("$GPGGA,120002,5530.000,N,03930.000,E,,08,0.9,,M,,M,,") +
                              "\r\n" + WithChecksum("$GPGGA,120003,8960.000000,N,03930.000,E,1,04,9.9,,M,,M,,") +
                              "\r\n" + WithChecksum("$GPGGA,120004,5530.000,N,18000.000,E,1,04,9.9,,M,,M,,") +
                              "\r\n";
    const std::string file = ::testing::TempDir() + "/nofix.nmea";
    std::ofstream(file, std::ios::binary) << input;
    const ToolRun run = RunCommand(std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea " + file + " 2>&1");
    EXPECT_EQ(run.status, 0);
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].substr(0, 7), "120000\t");
}

// Every capture one after another, three times over: far more than one read
// block, with comment lines, bare LF and CR LF falling on block edges. The
// lines are those of the independent reading, in order.
TEST(LotvelNmea, ALongLogGivesALineForEveryPosition)
{
    std::string raw, cleaned;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& name : CaptureNames()) {
            std::ifstream in(CapturePath(name), std::ios::binary);
            raw.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!raw.empty() && raw.back() != '\n')
                raw += '\n';
        }
    }
    for (const LogFile& log : ReceiverLogs())
        cleaned += log.bytes;
    ASSERT_GT(raw.size(), 3u * 64 * 1024);
    const std::string file = ::testing::TempDir() + "/long.nmea";
    std::ofstream(file, std::ios::binary) << raw;
    const ToolRun run = LotvelNmea(file);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> expected;
    for (const ExpectedFix& e : ExpectedFixes(cleaned))
        if (e.position)
            expected.push_back(e.time + "\t" + e.latitudeText + "\t" + e.longitudeText + "\t");
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3 * expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].substr(0, expected[i % expected.size()].size()), expected[i % expected.size()]) << i;
}

// A live pipe from a receiver: each line comes out as its sentence ends,
// while the writer is still there, whatever pieces the bytes come in.
namespace {

class LiveTool {
public:
    LiveTool()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string path = std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea";
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        writer_ = in[1];
        reader_ = out[0];
    }
    ~LiveTool()
    {
        CloseInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0)
            ::close(reader_);
    }
    bool Started() const { return pid_ > 0; }
    void Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(writer_, bytes.data(), bytes.size());
            if (n <= 0)
                return;
            bytes.remove_prefix(size_t(n));
        }
    }
    void CloseInput()
    {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
    }
    // The next line of output, "" when none came within the time.
    std::string ReadLine(int timeOutMs)
    {
        for (;;) {
            if (const size_t nl = buffered_.find('\n'); nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            pollfd p{reader_, POLLIN, 0};
            if (::poll(&p, 1, timeOutMs) != 1)
                return {};
            char buf[512];
            const ssize_t n = ::read(reader_, buf, sizeof buf);
            if (n <= 0)
                return {};
            buffered_.append(buf, size_t(n));
        }
    }
    // The exit status once the input is closed (-1 when it does not end).
    int Wait()
    {
        CloseInput();
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int writer_ = -1;
    int reader_ = -1;
    std::string buffered_;
};

}  // namespace

TEST(LotvelNmea, PrintsEachLineWhileTheReceiverIsStillSending)
{
    LiveTool tool;
    ASSERT_TRUE(tool.Started());
    const std::string first = WithChecksum("$GPGGA,123519,5530.000,N,03930.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const std::string second = WithChecksum("$GNGGA,123520,5530.123,N,03730.567,E,1,08,0.9,545.4,M,46.9,M,,");
    tool.Write("# a live receiver\n" + first.substr(0, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tool.Write(first.substr(30) + "\r");  // the CR comes alone, the LF later
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tool.Write("\n");
    EXPECT_EQ(tool.ReadLine(10000), "123519\t5530 0.00\t03930 0.00\t6153109.435\t7531713.851");
    tool.Write(second + "\n");  // bare LF
    EXPECT_EQ(tool.ReadLine(10000).substr(0, 28), "123520\t5530 7.38\t0373034.02\t");
    EXPECT_EQ(tool.Wait(), 0);
}

// --port: the receiver read live through the serial port. A pseudo terminal
// stands in for it as COM5; the tool must print what it prints for the file.
namespace {

// True once another opener holds the terminal (the port locks it on open).
bool HeldByAnother(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace

TEST(LotvelNmea, ReadsAReceiverOnAPortUntilCountPositions)
{
    const struct {
        const char* name;
        const char* baud;  // the option as typed
        unsigned speed;    // the terminal's speed while the tool reads
    } cases[] = {
        {"ch-4711.log", "", B4800},
        {"neo-m8n.log", " --baud 115200", B115200},
        {"mt3339.log", " --baud 9600", B9600},
    };
    for (const auto& [name, baud, speed] : cases) {
        SCOPED_TRACE(name);
        const std::string path = CapturePath(name);
        const ToolRun fromFile = LotvelNmea(path);
        ASSERT_EQ(fromFile.status, 0);
        const size_t positions = Lines(fromFile.out).size();
        ASSERT_GT(positions, 0u);
        std::string bytes;
        for (const LogFile& log : ReceiverLogs())
            if (log.name == name)
                bytes = log.bytes;

        PtyDevice pty(5);  // points COM5 at the terminal for this process and its children
        const std::string command =
            std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea --port COM5" + baud + " --count " + std::to_string(positions);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        for (int i = 0; i < 3000 && !HeldByAnother(pty.SlavePath()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(HeldByAnother(pty.SlavePath())) << "the tool did not open the port";
        // The tool sets the line's speed just after it opens the terminal.
        for (int i = 0; i < 300 && pty.Speed() != speed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pty.Speed(), speed);
        std::atomic<bool> done{false};
        std::thread receiver([&] {
            // Stops once the tool is done: nobody reads the terminal then.
            for (size_t at = 0; at < bytes.size() && !done;) {
                at += pty.TryWrite(std::string_view(bytes).substr(at, 48));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const std::string out = ReadAll(pipe);
        done = true;
        receiver.join();
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(out, fromFile.out);
    }
}

TEST(LotvelNmea, ReportsAPortThatCannotBeOpened)
{
    PtyDevice::Link(6, "/nonexistent/receiver");
    const ToolRun run = RunCommand(std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea --port COM6 2>&1");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("Invalid port number (COM6)"), std::string::npos) << run.out;
    EXPECT_NE(LotvelNmea("--port COMx").status, 0);
    EXPECT_NE(LotvelNmea("--count 0 --port COM6").status, 0);
    for (const char* bad : {"--port COM6 --baud 1234", "--port COM6 --baud fast", "--port COM6 --baud",
                            "--baud 9600"})
        EXPECT_EQ(WEXITSTATUS(LotvelNmea(bad).status), 2) << bad;
    PtyDevice::Unlink(6);
}
