#include "nmealogs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
    std::string out;
    int status;
};

ToolRun LotvelNmea(const std::string& args)
{
    const std::string command = std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{{}, -1};
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    run.status = pclose(pipe);
    return run;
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
