// The raw record: tag blocks as NMEA 4.10 writes them, lines exactly as
// received, appended only, durable within a second, and a failure told once.
#include "rawrecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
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

uint64_t LinesIn(const std::string& bytes) { return uint64_t(std::count(bytes.begin(), bytes.end(), '\n')); }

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
// may not write to: each said once, with the reason. A file that refuses
// keeps the record behind, what came waiting in memory; one deleted stops
// it; a folder that appears later takes the record after all.
TEST(RawRecord, TroubleIsSaidOnce)
{
    TempDir dir;
    {
        const std::string full = dir / "full.nmea";
        fs::create_symlink("/dev/full", full);
        Told told;
        {
            TRawRecord record(full, told.Hook());
            for (int i = 0; i < 5; ++i) {
                record.Append("COM1", "$GPGGA,1*00\r\n", At(1000 + i));
                EXPECT_FALSE(record.Flush());
            }
            const TRawRecordState state = record.State();
            EXPECT_EQ(state.mode, TRawRecordState::Mode::Behind);
            EXPECT_EQ(state.waitingBytes, 5 * (RawTagBlock(At(1000), "COM1").size() + 13));
            EXPECT_EQ(state.droppedLines, 0u);
            ASSERT_EQ(told.Said().size(), 1u);
            EXPECT_NE(told.Said()[0].find("отстаёт"), std::string::npos) << told.Said()[0];
            EXPECT_NE(told.Said()[0].find("нет места на диске"), std::string::npos) << told.Said()[0];
        }
        // Closed while behind: what waited is lost, and that is said too.
        ASSERT_EQ(told.Said().size(), 2u);
        EXPECT_NE(told.Said()[1].find("не дописано строк: 5"), std::string::npos) << told.Said()[1];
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
        EXPECT_EQ(record.State().mode, TRawRecordState::Mode::Stopped);
        EXPECT_FALSE(record.Flush());
        ASSERT_EQ(told.Said().size(), 1u);
        EXPECT_NE(told.Said()[0].find("удалён или переименован"), std::string::npos) << told.Said()[0];
        EXPECT_NE(record.State().Text().find("остановлена"), std::string::npos) << record.State().Text();
    }
    {
        Told told, resumed;
        TRawRecord record(dir / "later/r.nmea", told.Hook(), resumed.Hook());
        record.Append("COM1", "$GPGGA,1*00\r\n", At(1000));
        EXPECT_FALSE(record.Flush());
        ASSERT_EQ(told.Said().size(), 1u);
        EXPECT_NE(told.Said()[0].find("не открывается"), std::string::npos) << told.Said()[0];
        fs::create_directory(dir / "later");
        EXPECT_TRUE(record.Flush());
        EXPECT_EQ(Contents(dir / "later/r.nmea"), RawTagBlock(At(1000), "COM1") + "$GPGGA,1*00\r\n");
        EXPECT_EQ(told.Said().size(), 1u);
        EXPECT_EQ(resumed.Said().size(), 1u);
        EXPECT_EQ(record.State().mode, TRawRecordState::Mode::Writing);
    }
}

namespace {

// The file size this process may write, as a full disk would stop it
// (EFBIG instead of ENOSPC, SIGXFSZ ignored so the write only fails), while
// alive; then as before.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~SizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, oldAction_);
    }

private:
    rlimit before_{};
    void (*oldAction_)(int) = nullptr;
};

// Line `i` of a receiver, received at i seconds; with its tag block onto
// `tagged`.
std::string Line(int i, std::string* tagged = nullptr)
{
    const std::string line =
        "$GPGGA," + std::to_string(i) + ",5530.12345,N,03730.12345,E,4,12,0.6,151.2,M,14.0,M,1.0,0000*00\r\n";
    if (tagged)
        *tagged += RawTagBlock(At(1000L * i), "COM1") + line;
    return line;
}

}  // namespace

// The disk fills up in the middle of a line (4 096 bytes in): the record
// falls behind and says so once, keeps every line that comes in memory, and
// once the disk takes writes again goes on from the very byte it stopped
// at: the file then holds every line whole, in order, as if nothing had
// happened; its return is said too.
TEST(RawRecord, AFullDiskHoldsTheLinesUntilItTakesThemAgain)
{
    TempDir dir;
    const std::string path = dir / "survey.2026-06-15.nmea";
    Told told, resumed;
    TRawRecord record(path, told.Hook(), resumed.Hook());
    std::string expected;
    {
        SizeLimit limit(4096);
        for (int i = 0; i < 60; ++i)
            record.Append("COM1", Line(i, &expected), At(1000L * i));
        EXPECT_FALSE(record.Flush());
        EXPECT_EQ(fs::file_size(path), 4096u) << "the file stops where the disk did";
        const TRawRecordState state = record.State();
        EXPECT_EQ(state.mode, TRawRecordState::Mode::Behind);
        EXPECT_EQ(state.waitingBytes, expected.size() - 4096);
        EXPECT_LE(state.since, TRawClock::now());
        EXPECT_GT(state.since, TRawClock::now() - 60s);
        EXPECT_NE(state.Text().find("отстаёт"), std::string::npos) << state.Text();
        // A fix and 14 s more while the disk is full.
        for (int i = 60; i < 75; ++i)
            record.Append("COM1", Line(i, &expected), At(1000L * i));
        EXPECT_FALSE(record.Flush());
        EXPECT_EQ(fs::file_size(path), 4096u);
        EXPECT_EQ(record.State().waitingBytes, expected.size() - 4096);
        ASSERT_EQ(told.Said().size(), 1u) << "said once, not at every try: " << told.Said().front() << " / " << told.Said().back();
        EXPECT_NE(told.Said()[0].find("предельного размера"), std::string::npos) << told.Said()[0];
        EXPECT_TRUE(resumed.Said().empty());
    }
    EXPECT_TRUE(record.Flush());
    EXPECT_EQ(Contents(path), expected);
    EXPECT_EQ(record.State().mode, TRawRecordState::Mode::Writing);
    EXPECT_EQ(record.State().Text(), "");
    ASSERT_EQ(resumed.Said().size(), 1u);
    EXPECT_NE(resumed.Said()[0].find("снова идёт"), std::string::npos) << resumed.Said()[0];
    EXPECT_EQ(resumed.Said()[0].find("потеряно"), std::string::npos) << resumed.Said()[0];
    // And it goes on as usual.
    record.Append("COM1", Line(75, &expected), At(75000));
    EXPECT_TRUE(record.Flush());
    EXPECT_EQ(Contents(path), expected);
    EXPECT_EQ(told.Said().size(), 1u);
}

// More than kMaxQueued waiting: the newest lines are dropped whole, counted
// and said; what was kept goes out in order once the disk takes it, and
// its return says how many were lost.
TEST(RawRecord, WhatTheBoundCannotHoldIsDroppedAndSaid)
{
    TempDir dir;
    const std::string path = dir / "r.nmea";
    Told told, resumed;
    TRawRecord record(path, told.Hook(), resumed.Hook());
    std::string all;
    int lines = 0;
    {
        SizeLimit limit(0);
        record.Append("COM1", Line(0), At(0));
        EXPECT_FALSE(record.Flush());
        // 128 lines of 1 024 bytes a chunk, until well past the bound.
        const std::string chunk = [] {
            std::string c;
            for (int i = 0; i < 128; ++i)
                c += "$PXXX," + std::string(1013, 'a' + i % 26) + "*00\r\n";
            return c;
        }();
        for (size_t queued = 0; queued < TRawRecord::kMaxQueued + 64 * chunk.size(); queued += chunk.size()) {
            record.Append("COM1", chunk, At(1000));
            all += chunk;
            lines += 128;
        }
        EXPECT_FALSE(record.Flush());
        const TRawRecordState state = record.State();
        EXPECT_EQ(state.mode, TRawRecordState::Mode::Behind);
        EXPECT_GT(state.droppedLines, 64u * 128u - 1);
        EXPECT_LE(state.waitingBytes, TRawRecord::kMaxQueued);
        ASSERT_EQ(told.Said().size(), 2u) << "behind, then losing lines";
        EXPECT_NE(told.Said()[1].find("потеряно строк: "), std::string::npos) << told.Said()[1];
        EXPECT_NE(state.Text().find("потеряно строк: " + std::to_string(state.droppedLines)), std::string::npos)
            << state.Text();
    }
    EXPECT_TRUE(record.Flush());
    const TRawRecordState state = record.State();
    const std::string file = Contents(path);
    const std::string tag = RawTagBlock(At(1000), "COM1");
    // The first line, then as many of the chunks' lines as the bound held,
    // in order: a start of what came.
    const std::string first = RawTagBlock(At(0), "COM1") + Line(0);
    ASSERT_EQ(file.substr(0, first.size()), first);
    const uint64_t kept = LinesIn(file) - 1;
    EXPECT_EQ(kept + state.droppedLines, uint64_t(lines));
    std::string keptLines;
    for (size_t at = 0, n = 0; n < kept; ++n) {
        const size_t end = all.find('\n', at) + 1;
        keptLines += tag + all.substr(at, end - at);
        at = end;
    }
    EXPECT_TRUE(file.substr(first.size()) == keptLines) << "whole lines, in order";
    ASSERT_EQ(resumed.Said().size(), 1u);
    EXPECT_NE(resumed.Said()[0].find("потеряно строк: " + std::to_string(state.droppedLines)), std::string::npos)
        << resumed.Said()[0];
}

// A record that ended in a torn line (a full disk, a crash) is continued on
// a line of its own: the torn line stays as it was, every new one whole.
TEST(RawRecord, ATornEndIsFollowedByALineOfItsOwn)
{
    TempDir dir;
    const struct {
        const char* before;
        const char* between;  // what the record puts before its first line
    } cases[] = {
        {"\\c:1.000,s:COM1*63\\$GPGGA,earlier\r\n\\c:2.000,s:CO", "\r\n"},  // torn in a tag block
        {"\\c:1.000,s:COM1*63\\$GPGGA,earl", "\r\n"},                        // torn in a sentence
        {"\\c:1.000,s:COM1*63\\$GPGGA,earlier\r", "\r\n"},                   // torn between CR and LF
        {"\\c:1.000,s:COM1*63\\$GPGGA,earlier\r\n", ""},                     // whole
        {"", ""},                                                           // empty
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string path = dir / ("r" + std::to_string(n++) + ".nmea");
        {
            std::ofstream earlier(path, std::ios::binary);
            earlier << c.before;
        }
        {
            Told told;
            TRawRecord record(path, told.Hook());
            record.Append("COM1", "$GPGGA,later*00\r\n", At(3000));
            EXPECT_TRUE(record.Flush());
            EXPECT_TRUE(told.Said().empty());
        }
        EXPECT_EQ(Contents(path),
                  std::string(c.before) + c.between + RawTagBlock(At(3000), "COM1") + "$GPGGA,later*00\r\n");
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
