// The raw record: tag blocks as NMEA 4.10 writes them, lines exactly as
// received, appended only, durable within a second, and a failure told once.
#include "rawrecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TRawClock::time_point At(int64_t ms) { return TRawClock::time_point(std::chrono::milliseconds(ms)); }

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "lotvel-raw-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Failures told by a record, from its thread.
struct Told {
    std::mutex mutex;
    std::vector<std::string> said;
    std::function<void(const std::string&)> Hook()
    {
        return [this](const std::string& why) {
            std::lock_guard lock(mutex);
            said.push_back(why);
        };
    }
    std::vector<std::string> Said()
    {
        std::lock_guard lock(mutex);
        return said;
    }
};

}  // namespace

// The tag block of the example, its checksum the XOR between "\" and "*".
TEST(RawRecord, TagBlocksReadBack)
{
    EXPECT_EQ(RawTagBlock(At(1765432101234), "COM1"), "\\c:1765432101.234,s:COM1*57\\");
    EXPECT_EQ(RawTagBlock(At(1765432101004), "COM2"), "\\c:1765432101.004,s:COM2*55\\");

    const std::string line = RawTagBlock(At(1765432101234), "COM1") + "$SDDPT,2.4,0.5*57\r\n";
    const TRawLine r = ParseRawLine(line);
    EXPECT_EQ(r.kind, TRawLine::Kind::Tagged);
    EXPECT_EQ(r.timeMs, 1765432101234);
    EXPECT_EQ(r.source, "COM1");
    EXPECT_EQ(r.sentence, "$SDDPT,2.4,0.5*57");

    const struct {
        std::string line;
        TRawLine::Kind kind;
        int64_t ms;
        const char* sentence;
    } cases[] = {
        {"$GPGGA,1*00", TRawLine::Kind::Untagged, 0, "$GPGGA,1*00"},
        {"\\c:1765432101*59\\$X", TRawLine::Kind::Tagged, 1765432101000, "$X"},  // whole seconds
        {"\\c:1765432101.5*42\\$X", TRawLine::Kind::Tagged, 1765432101500, "$X"},
        {"\\c:1765432101.234,s:COM1*58\\$X", TRawLine::Kind::BrokenTag, 0, "$X"},  // checksum
        {"\\c:1765432101.234,s:COM1*57$X", TRawLine::Kind::BrokenTag, 0, ""},     // no end
        {"\\s:COM1*39\\$X", TRawLine::Kind::BrokenTag, 0, "$X"},                  // no time
        {"\\c:17654x2101.234*09\\$X", TRawLine::Kind::BrokenTag, 0, "$X"},
        {"\\", TRawLine::Kind::BrokenTag, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TRawLine p = ParseRawLine(c.line);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.sentence, c.sentence);
        if (c.kind == TRawLine::Kind::Tagged) {
            EXPECT_EQ(p.timeMs, c.ms);
        }
    }

    EXPECT_EQ(RawRecordPath("/data/survey.map", At(1765432101234)), "/data/survey.2025-12-11.nmea");
    EXPECT_EQ(RawRecordPath("/data/bay.sit", At(0)), "/data/bay.1970-01-01.nmea");
    EXPECT_EQ(RawRecordPath("/data.d/plan", At(0)), "/data.d/plan.1970-01-01.nmea");
}

// Lines go in exactly as they came, each with the time of the chunk that
// completed it, per port; what was in the file stays; a line without an end
// comes out in pieces; a port that closes leaves its unfinished line.
TEST(RawRecord, AppendsLinesAsReceived)
{
    TempDir dir;
    const std::string path = dir / "survey.2026-06-15.nmea";
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "\\c:1.000,s:COM1*63\\$GPGGA,earlier\r\n";
    }
    const std::string before = Contents(path);
    Told told;
    {
        TRawRecord record(path, told.Hook());
        record.Append("COM1", "$GPGGA,12", At(1000));
        record.Append("COM2", "$SDDPT,2.4,0.5*57\r\n$SDD", At(1100));
        record.Append("COM1", "3*00\r\n$GPRMC,1\n$bad\xff*00\r\n", At(1200));
        record.Append("COM1", std::string(3000, 'x'), At(1300));
        record.Append("COM1", "\r\n", At(1400));
        record.EndOfStream("COM2", At(1500));
        EXPECT_TRUE(record.Flush());
    }
    const std::string expected =
        before + RawTagBlock(At(1100), "COM2") + "$SDDPT,2.4,0.5*57\r\n" + RawTagBlock(At(1200), "COM1") +
        "$GPGGA,123*00\r\n" + RawTagBlock(At(1200), "COM1") + "$GPRMC,1\n" + RawTagBlock(At(1200), "COM1") +
        "$bad\xff*00\r\n" + RawTagBlock(At(1300), "COM1") + std::string(1024, 'x') + "\r\n" +
        RawTagBlock(At(1300), "COM1") + std::string(1024, 'x') + "\r\n" + RawTagBlock(At(1400), "COM1") +
        std::string(952, 'x') + "\r\n" + RawTagBlock(At(1500), "COM2") + "$SDD\r\n";
    EXPECT_EQ(Contents(path), expected);
    EXPECT_TRUE(told.Said().empty());
}

// Without being asked, what was appended is on disk within about a second
// (the record's own thread writes and syncs it).
TEST(RawRecord, WhatCameIsInTheFileWithinASecond)
{
    TempDir dir;
    const std::string path = dir / "r.nmea";
    Told told;
    TRawRecord record(path, told.Hook());
    record.Append("COM1", "$GPGGA,1*00\r\n", At(1000));
    const auto start = std::chrono::steady_clock::now();
    while (Contents(path).find("$GPGGA,1*00") == std::string::npos && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(20ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_NE(Contents(path).find("$GPGGA,1*00\r\n"), std::string::npos);
}

// A disk that takes nothing, a file deleted under the record, a folder it
// may not write to: told once, with the reason, and nothing more is taken.
TEST(RawRecord, AFailureIsToldOnce)
{
    TempDir dir;
    {
        const std::string full = dir / "full.nmea";
        fs::create_symlink("/dev/full", full);
        Told told;
        TRawRecord record(full, told.Hook());
        for (int i = 0; i < 5; ++i) {
            record.Append("COM1", "$GPGGA,1*00\r\n", At(1000 + i));
            record.Flush();
        }
        EXPECT_TRUE(record.Failed());
        ASSERT_EQ(told.Said().size(), 1u);
        EXPECT_NE(told.Said()[0].find("нет места на диске"), std::string::npos) << told.Said()[0];
    }
    {
        const std::string path = dir / "gone.nmea";
        Told told;
        TRawRecord record(path, told.Hook());
        record.Append("COM1", "$GPGGA,1*00\r\n", At(1000));
        EXPECT_TRUE(record.Flush());
        fs::remove(path);
        for (int i = 0; i < 3; ++i) {
            record.Append("COM1", "$GPGGA,2*00\r\n", At(2000 + i));
            record.Flush();
        }
        EXPECT_TRUE(record.Failed());
        ASSERT_EQ(told.Said().size(), 1u);
        EXPECT_NE(told.Said()[0].find("удалён или переименован"), std::string::npos) << told.Said()[0];
    }
    {
        Told told;
        TRawRecord record(dir / "no-such-folder/r.nmea", told.Hook());
        record.Append("COM1", "$GPGGA,1*00\r\n", At(1000));
        EXPECT_FALSE(record.Flush());
        ASSERT_EQ(told.Said().size(), 1u);
        EXPECT_NE(told.Said()[0].find("не открыта"), std::string::npos) << told.Said()[0];
    }
}

// Lines of any length are read in bounded memory: one too long is given as
// such and the next one reads.
TEST(RawRecord, ReadingLinesOfAFile)
{
    TempDir dir;
    const std::string path = dir / "lines";
    {
        std::ofstream out(path, std::ios::binary);
        out << "first\r\n" << std::string(200000, 'y') << "\nsecond\n\nlast";
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TRawLineReader reader(fd, 1000);
    std::string_view line;
    std::vector<std::string> seen;
    for (;;) {
        const auto r = reader.Next(line);
        if (r == TRawLineReader::Result::End)
            break;
        seen.push_back(r == TRawLineReader::Result::TooLong ? "(too long)" : std::string(line));
    }
    ::close(fd);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "(too long)", "second", "", "last"}));
}
