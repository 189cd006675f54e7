#include "PtyDevice.h"
#include "nmealogs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <atomic>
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
        const std::string path = std::string(LOTVEL_SHARED_DIR) + "/nmea/" + log.name;
        const ToolRun whole = LotvelNmea("--chunk 100000 " + path);
        ASSERT_EQ(whole.status, 0);
        for (const char* chunks : {"--chunk 1", "--chunk 7", "--random-chunks 1", "--random-chunks 99"})
            EXPECT_EQ(LotvelNmea(std::string(chunks) + " " + path).out, whole.out) << chunks;

        std::vector<ExpectedFix> expected;
        for (const ExpectedFix& e : ExpectedFixes(log.bytes))
            if (e.valid && !e.latitudeText.empty() && !e.longitudeText.empty())
                expected.push_back(e);
        const auto lines = Lines(whole.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, lines[i].find('\t', lines[i].find('\t', lines[i].find('\t') + 1) + 1)),
                      expected[i].time + "\t" + expected[i].latitudeText + "\t" + expected[i].longitudeText);
    }
}

TEST(LotvelNmea, ReadsStandardInputAndReportsUnreadablePositionsOnStandardError)
{
    const std::string input =
        "# a comment line\n"
        "$GPGGA,123519,5530.000,N,03930.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n"
        "$GPGGA,123520,,,,,0,00,99.9,,,,,,\r\n";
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
    EXPECT_NE(out.find("is not a valid floating point value"), std::string::npos) << out;
    EXPECT_EQ(LotvelNmea("--chunk 0 x").status != 0, true);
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
    for (const char* name : {"ch-4711.log", "neo-m8n.log"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(LOTVEL_SHARED_DIR) + "/nmea/" + name;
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
            std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea --port COM5 --count " + std::to_string(positions);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        for (int i = 0; i < 3000 && !HeldByAnother(pty.SlavePath()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(HeldByAnother(pty.SlavePath())) << "the tool did not open the port";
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
    PtyDevice::Unlink(6);
}
