#include "ggareader.h"
#include "nmealogs.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string latitude;   // expected texts afterwards ("?" = unchanged)
    std::string longitude;
};

const std::string kOld = "?";

std::string Gga(const std::string& talker, const std::string& lat, const std::string& lon,
                const std::string& time = "123519", const std::string& quality = "1")
{
    return WithChecksum("$" + talker + "GGA," + time + "," + lat + ",N," + lon + ",E," + quality +
                        ",08,0.9,545.4,M,46.9,M,,") + "\r\n";
}

}  // namespace

TEST(GgaReader, TableOfSentences)
{
    const std::string fix = Gga("GP", "5530.123", "03730.567");
    const std::string noCheck = "$GPGGA,123519,5530.123,N,03730.567,E,1,08,0.9,545.4,M,46.9,M,,\r\n";
    std::string badCheck = fix;
    badCheck[badCheck.size() - 3] = badCheck[badCheck.size() - 3] == '0' ? '1' : '0';
    std::string lowerCheck = fix;
    for (size_t i = lowerCheck.find('*'); i < lowerCheck.size(); ++i)
        lowerCheck[i] = char(std::tolower(lowerCheck[i]));

    const std::vector<Case> cases = {
        {"gps talker", {fix}, "5530 7.38", "0373034.02"},
        {"glonass talker", {Gga("GL", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"multi-gnss talker", {Gga("GN", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"beidou talker", {Gga("BD", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"no checksum", {noCheck}, "5530 7.38", "0373034.02"},
        {"lower-case checksum", {lowerCheck}, "5530 7.38", "0373034.02"},
        {"bad checksum dropped", {badCheck}, kOld, kOld},
        {"split in three", {fix.substr(0, 4), fix.substr(4, 20), fix.substr(24)}, "5530 7.38", "0373034.02"},
        {"split between CR and LF", {fix.substr(0, fix.size() - 1), "\n"}, "5530 7.38", "0373034.02"},
        {"no CR LF yet", {fix.substr(0, fix.size() - 2)}, kOld, kOld},
        {"no time", {WithChecksum("$GPGGA,,,,,,0,00,99.99,,,,,,") + "\r\n"}, kOld, kOld},
        {"empty position", {Gga("GP", "", "")}, "", ""},
        {"other sentence kind", {WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n"}, kOld, kOld},
        {"garbage", {"\x01\xff garbage without a dollar\r\n"}, kOld, kOld},
        {"fourth decimal ignored", {Gga("GP", "5530.1239", "03730.5671")}, "5530 7.38", "0373034.02"},
        {"one decimal padded", {Gga("GP", "4807.0", "01131.5")}, "4807 0.00", "0113130.00"},
        {"two decimals padded", {Gga("GP", "4807.03", "01131.50")}, "4807 1.80", "0113130.00"},
        {"south and west read as north and east",
         {WithChecksum("$GPGGA,123519,5530.123,S,03730.567,W,1,08,0.9,545.4,M,46.9,M,,") + "\r\n"},
         "5530 7.38", "0373034.02"},
        {"another sentence's tail before a GGA in one chunk",
         {"0,M,,*47\r\n" + Gga("GP", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"GGA behind another sentence in one chunk",
         {WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + "\r\n" + fix}, "5530 7.38", "0373034.02"},
        {"sentence cut short by the next one",
         {"$GPGGA,123519,4807.0" + fix}, "5530 7.38", "0373034.02"},
        {"six-digit time without decimals", {Gga("IN", "5530.123", "03730.567", "235959")}, "5530 7.38", "0373034.02"},
        {"too few fields", {"$GPGGA,123519,5530.123\r\n"}, kOld, kOld},
        {"non-numeric position field", {Gga("GP", "55x0.123", "03730.567")}, "", "0373034.02"},
        {"whole part of another width", {Gga("GP", "05530.123", "3730.567")}, "", ""},
        // No position: the receiver has no fix, or sends impossible angles.
        {"quality 0 with a stale position", {Gga("GP", "5530.123", "03730.567", "123519", "0")}, kOld, kOld},
        {"quality 0 with zeros", {Gga("GP", "0000.0000", "00000.0000", "123519", "0")}, kOld, kOld},
        {"quality empty", {Gga("GP", "5530.123", "03730.567", "123519", "")}, kOld, kOld},
        {"quality field missing", {WithChecksum("$GPGGA,123519,5530.123,N,03730.567,E") + "\r\n"}, kOld, kOld},
        {"quality 0 without position", {WithChecksum("$GNGGA,184041.00,,,,,0,04,28.92,,,,,,") + "\r\n"},
         kOld, kOld},
        {"latitude minutes 60", {Gga("GP", "8960.000000", "03730.567")}, kOld, kOld},
        {"longitude minutes 60", {Gga("GP", "5530.123", "03760.000")}, kOld, kOld},
        {"latitude 90", {Gga("GP", "9000.000", "03730.567")}, kOld, kOld},
        {"longitude 180", {Gga("GP", "5530.123", "18000.000")}, kOld, kOld},
        {"largest latitude and longitude", {Gga("GP", "8959.999", "17959.999")}, "895959.94", "1795959.94"},
        {"quality 2 (differential)", {Gga("GP", "5530.123", "03730.567", "123519", "2")}, "5530 7.38",
         "0373034.02"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGgaReader reader;
        reader.Append(Gga("GP", "1000.000", "02000.000"));  // a previous position
        ASSERT_EQ(reader.LatitudeText(), "1000 0.00");
        for (const std::string& chunk : c.chunks)
            reader.Append(chunk);
        EXPECT_EQ(reader.LatitudeText(), c.latitude == kOld ? "1000 0.00" : c.latitude);
        EXPECT_EQ(reader.LongitudeText(), c.longitude == kOld ? "02000 0.00" : c.longitude);
    }
}

TEST(GgaReader, ReportsNoTimeAndKeepsHemispheresAndAltitude)
{
    TGgaReader reader;
    auto reports = reader.Append(WithChecksum("$GPGGA,,,,,,0,00,99.99,,,,,,") + "\r\n" +
                                 Gga("GP", "5530.123", "03730.567", "091500.00"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, TGgaReport::Kind::NoTime);
    EXPECT_EQ(reports[1].kind, TGgaReport::Kind::Position);
    EXPECT_EQ(reports[1].time, "091500.00");
    EXPECT_EQ(reports[1].northSouth, "N");
    EXPECT_EQ(reports[1].altitude, "545.4");
}

TEST(GgaReader, ASentenceWithoutAFixIsReportedAndLeavesThePosition)
{
    TGgaReader reader;
    reader.Append(Gga("GN", "5530.123", "03730.567"));
    for (const std::string& sentence : {Gga("GN", "5530.123", "03730.567", "091501.00", "0"),
                                        Gga("GN", "8960.000000", "03730.567", "091501.00")}) {
        SCOPED_TRACE(sentence);
        const auto reports = reader.Append(sentence);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, TGgaReport::Kind::NoFix);
        EXPECT_EQ(reports[0].time, "091501.00");
        EXPECT_EQ(reports[0].latitudeText, "");
        EXPECT_EQ(reader.LatitudeText(), "5530 7.38");
        EXPECT_EQ(reader.LongitudeText(), "0373034.02");
    }
}

// Real receivers without a fix: ch-4711 keeps sending a drifting position
// with quality 0, garmin25lp repeats its last one for nine seconds. Each
// such sentence is reported as no fix and the texts stay at the last fix.
TEST(GgaReader, RealCapturesWithoutAFixKeepTheLastPosition)
{
    for (const std::string name : {"ch-4711.log", "garmin25lp.log", "rx210.log", "beidou-bd.log"}) {
        SCOPED_TRACE(name);
        std::string bytes;
        for (const LogFile& log : ReceiverLogs())
            if (log.name == name)
                bytes = log.bytes;
        ASSERT_FALSE(bytes.empty());
        std::istringstream lines(bytes);
        TGgaReader reader;
        std::string lat, lon, line;
        int noFix = 0;
        while (std::getline(lines, line)) {
            const auto expected = ExpectedFixes(line + "\n");
            const auto reports = reader.Append(line + "\n");
            if (expected.size() != 1 || !expected[0].valid)
                continue;
            ASSERT_EQ(reports.size(), 1u) << line;
            if (expected[0].position) {
                EXPECT_EQ(reports[0].kind, TGgaReport::Kind::Position) << line;
                lat = expected[0].latitudeText;
                lon = expected[0].longitudeText;
            } else {
                EXPECT_EQ(reports[0].kind, TGgaReport::Kind::NoFix) << line;
                ++noFix;
            }
            EXPECT_EQ(reader.LatitudeText(), lat) << line;
            EXPECT_EQ(reader.LongitudeText(), lon) << line;
        }
        EXPECT_GT(noFix, 4);
        EXPECT_FALSE(lat.empty());
    }
}

TEST(GgaReader, BufferStaysBoundedOnALineThatNeverEnds)
{
    TGgaReader reader;
    reader.Append("$GPGGA,");
    for (int i = 0; i < 1000; ++i)
        reader.Append("1234567890");
    EXPECT_LE(reader.SentenceBuffer().size(), TGgaReader::kMaxSentence + 10);
    reader.Append(Gga("GP", "5530.123", "03730.567"));
    EXPECT_EQ(reader.LatitudeText(), "5530 7.38");
}

// Every GGA sentence of the real captures, fed in random chunk sizes: each
// sentence leaves the texts computed from that sentence alone.
TEST(GgaReader, RealCapturesInRandomChunks)
{
    const auto logs = ReceiverLogs();
    ASSERT_GE(logs.size(), 10u);
    std::mt19937 rng(20261212);
    size_t sentences = 0;
    for (const LogFile& log : logs) {
        SCOPED_TRACE(log.name);
        std::vector<ExpectedFix> valid;
        for (const ExpectedFix& e : ExpectedFixes(log.bytes))
            if (e.position)
                valid.push_back(e);
        ASSERT_FALSE(valid.empty());

        for (size_t maxChunk : {size_t(1), size_t(3), size_t(40), size_t(300)}) {
            SCOPED_TRACE(maxChunk);
            TGgaReader reader;
            std::vector<TGgaReport> seen;
            std::uniform_int_distribution<size_t> size(1, maxChunk);
            size_t at = 0;
            while (at < log.bytes.size()) {
                const size_t n = std::min(size(rng), log.bytes.size() - at);
                for (TGgaReport& r : reader.Append(std::string_view(log.bytes).substr(at, n)))
                    if (r.kind == TGgaReport::Kind::Position)
                        seen.push_back(std::move(r));
                at += n;
            }
            ASSERT_EQ(seen.size(), valid.size());
            for (size_t i = 0; i < valid.size(); ++i) {
                EXPECT_EQ(seen[i].time, valid[i].time);
                EXPECT_EQ(seen[i].latitudeText, valid[i].latitudeText);
                EXPECT_EQ(seen[i].longitudeText, valid[i].longitudeText);
            }
            EXPECT_EQ(reader.LatitudeText(), valid.back().latitudeText);
        }
        sentences += valid.size();
    }
    EXPECT_GT(sentences, 100u);
}
