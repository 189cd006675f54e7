/*
 * Tests for TGgaReader, the reader of NMEA text, and for the depth helpers beside it. Each test
 * feeds text through Append, in one piece or cut into chunks, and checks three things: the reports
 * that Append returns (Position, NoFix, Unreadable, NoTime, Depth, NoDepth), the latitude and
 * longitude texts the reader keeps between calls, and its counters, receiver date and motion. A
 * reader carries state from one Append to the next: an unfinished sentence, the last position's
 * texts and the receiver's date. So each case starts a fresh reader unless it tests that
 * carry-over. Real captures from ReceiverLogs are checked against ExpectedFixes or against regular
 * expressions that read the same lines independently.
 */
#include "depth.h"
#include "ggareader.h"
#include "nmealogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

namespace {

// One table row: its chunks go through Append in order on one reader, then the reader's texts and
// its Position reports are compared.
struct Case {
    const char* name;
    std::vector<std::string> chunks;
    // kOld marks the case where the texts must still be those of the earlier position set up
    // before the chunks.
    std::string latitude;   // expected texts afterwards ("?" = unchanged)
    std::string longitude;
    // The position reported, in degrees, where the case is about it.
    std::optional<std::pair<double, double>> degrees = std::nullopt;
};

// A marker no real position text can equal, so a comparison against it can only mean "left alone".
const std::string kOld = "?";

// Builds a whole GGA sentence with a checksum and CR LF, always north and east. The reader reports
// nothing until the line ends ("no CR LF yet" below). Time and quality default to a valid fix so a
// case can change just one of them.
std::string Gga(const std::string& talker, const std::string& lat, const std::string& lon,
                const std::string& time = "123519", const std::string& quality = "1")
{
    return WithChecksum("$" + talker + "GGA," + time + "," + lat + ",N," + lon + ",E," + quality +
                        ",08,0.9,545.4,M,46.9,M,,") + "\r\n";
}

}  // namespace

TEST(GgaReader, TableOfSentences)
{
    // 55°30.123′ N 37°30.567′ E. 0.123′ × 60 = 7.38″ and 0.567′ × 60 = 34.02″, which gives the
    // texts "5530 7.38" and "0373034.02" expected throughout.
    const std::string fix = Gga("GP", "5530.123", "03730.567");
    // The same sentence without "*hh", which the reader refuses unless told otherwise.
    const std::string noCheck = "$GPGGA,123519,5530.123,N,03730.567,E,1,08,0.9,545.4,M,46.9,M,,\r\n";
    std::string badCheck = fix;
    // size − 3 is the last checksum digit, in front of CR LF. Swapping '0' and '1' always changes
    // it, whatever it was.
    badCheck[badCheck.size() - 3] = badCheck[badCheck.size() - 3] == '0' ? '1' : '0';
    std::string lowerCheck = fix;
    // Only the part from '*' on is lowered, so just the hex letters of the checksum change case.
    for (size_t i = lowerCheck.find('*'); i < lowerCheck.size(); ++i)
        lowerCheck[i] = char(std::tolower(lowerCheck[i]));

    // The seconds are given in five characters. A single-digit whole part is padded with a space
    // ("5530 7.38"), and two digits fill the field ("553059.94"). "5530.12" gives 0.12 × 60 =
    // 7.20″, and "4807.03" gives 1.80″. The upper limits are minutes below 60, latitude below 90°
    // and longitude below 180°, so 8959.999 still reads. The texts carry no sign for the
    // hemisphere; only the degrees in the report do. A '$' starts a new sentence and drops the one
    // being read. A leading fragment with no '$' is skipped.
    const std::vector<Case> cases = {
        {"gps talker", {fix}, "5530 7.38", "0373034.02"},
        {"glonass talker", {Gga("GL", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"multi-gnss talker", {Gga("GN", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"beidou talker", {Gga("BD", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        // NMEA 0183 4.10 requires the checksum: a line without one may be cut.
        {"no checksum", {noCheck}, kOld, kOld},
        {"lower-case checksum", {lowerCheck}, "5530 7.38", "0373034.02"},
        {"bad checksum dropped", {badCheck}, kOld, kOld},
        {"split in three", {fix.substr(0, 4), fix.substr(4, 20), fix.substr(24)}, "5530 7.38", "0373034.02"},
        {"split between CR and LF", {fix.substr(0, fix.size() - 1), "\n"}, "5530 7.38", "0373034.02"},
        {"no CR LF yet", {fix.substr(0, fix.size() - 2)}, kOld, kOld},
        {"no time", {WithChecksum("$GPGGA,,,,,,0,00,99.99,,,,,,") + "\r\n"}, kOld, kOld},
        {"empty position with a fix", {Gga("GP", "", "")}, kOld, kOld},
        {"other sentence kind", {WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n"}, kOld, kOld},
        {"garbage", {"\x01\xff garbage without a dollar\r\n"}, kOld, kOld},
        // The texts keep three decimals of the minutes; the position has them all.
        {"all decimals of an RTK receiver", {Gga("GP", "5530.12399", "03730.56712")}, "5530 7.38", "0373034.02",
         std::pair{55 + 30.12399 / 60, 37 + 30.56712 / 60}},
        {"fewer decimals", {Gga("GP", "5530.12", "03730.5")}, "5530 7.20", "0373030.00",
         std::pair{55 + 30.12 / 60, 37 + 30.5 / 60}},
        {"one decimal padded", {Gga("GP", "4807.0", "01131.5")}, "4807 0.00", "0113130.00"},
        {"two decimals padded", {Gga("GP", "4807.03", "01131.50")}, "4807 1.80", "0113130.00"},
        {"south and west",
         {WithChecksum("$GPGGA,123519,5530.123,S,03730.567,W,1,08,0.9,545.4,M,46.9,M,,") + "\r\n"},
         "5530 7.38", "0373034.02", std::pair{-(55 + 30.123 / 60), -(37 + 30.567 / 60)}},
        {"west beyond 180 degrees east's zones",
         {WithChecksum("$GPGGA,123519,4404.14063,N,12118.85478,W,1,08,0.9,545.4,M,46.9,M,,") + "\r\n"},
         "4404 8.40", "1211851.24", std::pair{44 + 4.14063 / 60, -(121 + 18.85478 / 60)}},
        // A position that cannot be placed is no position.
        {"hemisphere missing",
         {WithChecksum("$GPGGA,123519,5530.123,,03730.567,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n"}, kOld, kOld},
        {"hemisphere of the other axis",
         {WithChecksum("$GPGGA,123519,5530.123,E,03730.567,N,1,08,0.9,545.4,M,46.9,M,,") + "\r\n"}, kOld, kOld},
        {"another sentence's tail before a GGA in one chunk",
         {"0,M,,*47\r\n" + Gga("GP", "5530.123", "03730.567")}, "5530 7.38", "0373034.02"},
        {"GGA behind another sentence in one chunk",
         {WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + "\r\n" + fix}, "5530 7.38", "0373034.02"},
        {"sentence cut short by the next one",
         {"$GPGGA,123519,4807.0" + fix}, "5530 7.38", "0373034.02"},
        {"six-digit time without decimals", {Gga("IN", "5530.123", "03730.567", "235959")}, "5530 7.38", "0373034.02"},
        {"too few fields", {"$GPGGA,123519,5530.123\r\n"}, kOld, kOld},
        // A fix whose position field has another shape is no position: the
        // last one stays (an empty text stopped the recording at its tick).
        {"non-numeric position field", {Gga("GP", "55x0.123", "03730.567")}, kOld, kOld},
        {"whole part of another width", {Gga("GP", "05530.123", "3730.567")}, kOld, kOld},
        {"longitude without its leading zero", {Gga("GP", "5530.123", "3730.567")}, kOld, kOld},
        {"letters for the latitude", {Gga("GP", "abcd.efg", "03730.567")}, kOld, kOld},
        {"empty minutes", {Gga("GP", "55.123", "037.567")}, kOld, kOld},
        {"empty latitude with a fix", {Gga("GP", "", "03730.567")}, kOld, kOld},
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

    // The reader is first given 10°00′ N 20°00′ E, whose texts are "1000 0.00" and "02000 0.00". A
    // case that leaves the position alone can then be told apart from one that sets it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGgaReader reader;
        reader.Append(Gga("GP", "1000.000", "02000.000"));  // a previous position
        ASSERT_EQ(reader.LatitudeText(), "1000 0.00");
        std::vector<TGgaReport> positions;
        for (const std::string& chunk : c.chunks)
            for (const TGgaReport& r : reader.Append(chunk))
                if (r.kind == TGgaReport::Kind::Position)
                    positions.push_back(r);
        EXPECT_EQ(reader.LatitudeText(), c.latitude == kOld ? "1000 0.00" : c.latitude);
        EXPECT_EQ(reader.LongitudeText(), c.longitude == kOld ? "02000 0.00" : c.longitude);
        // A case that moves the texts must give exactly one Position report; a case that does not
        // must give none.
        EXPECT_EQ(positions.size(), c.latitude == kOld ? 0u : 1u);
        // Degrees are compared only where the case gives them. The report keeps every decimal the
        // receiver sent, while the texts keep three decimals of the minutes.
        if (c.degrees && !positions.empty()) {
            EXPECT_DOUBLE_EQ(positions.back().latitude, c.degrees->first);
            EXPECT_DOUBLE_EQ(positions.back().longitude, c.degrees->second);
        }
    }
}

// A GGA with an empty time yields NoTime. It is reported before the Position of the next sentence
// in the same chunk, so reports keep the order of the sentences. The hemisphere letter and the
// altitude are passed on as text.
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

// A field of the wrong width (a longitude with four digits before the point) is Unreadable, not
// NoFix. The report carries the raw field and an empty latitude text, and the reader's texts stay
// at the last position.
TEST(GgaReader, AnUnreadablePositionIsReportedWithItsFieldsAndLeavesThePosition)
{
    TGgaReader reader;
    reader.Append(Gga("GN", "5530.123", "03730.567"));
    const auto reports = reader.Append(Gga("GN", "5530.123", "3730.567", "091501.00"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, TGgaReport::Kind::Unreadable);
    EXPECT_EQ(reports[0].time, "091501.00");
    EXPECT_EQ(reports[0].longitudeField, "3730.567");
    EXPECT_EQ(reports[0].latitudeText, "");
    EXPECT_EQ(reader.LatitudeText(), "5530 7.38");
    EXPECT_EQ(reader.LongitudeText(), "0373034.02");
}

// Quality 0 and an angle out of range (60 minutes) both give NoFix. The wrong width above gives
// Unreadable instead. In both cases the texts stay.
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
    // lat and lon follow the last expected position. They start empty, so a capture that opens
    // without a fix also checks that a new reader's texts are empty.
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
            // Each line is fed alone with "\n". Lines for which ExpectedFixes does not give
            // exactly one valid entry are fed but not checked.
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
        // Each capture must hold more than four sentences without a fix and at least one fix, or
        // the test would prove nothing about keeping the last position.
        EXPECT_GT(noFix, 4);
        EXPECT_FALSE(lat.empty());
    }
}

// Ten thousand digits follow "$GPGGA," with no line end. The buffer must stay within kMaxSentence
// plus one chunk of ten. A whole sentence after it must still read, so the overlong line is not
// allowed to block the stream.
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
                // The last chunk is clipped to the bytes that remain.
                const size_t n = std::min(size(rng), log.bytes.size() - at);
                for (TGgaReport& r : reader.Append(std::string_view(log.bytes).substr(at, n)))
                    if (r.kind == TGgaReport::Kind::Position)
                        seen.push_back(std::move(r));
                at += n;
            }
            // The count, order and texts of the positions must not depend on where the stream was
            // cut.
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

namespace {

// Takes a sentence that ends with "*hh\r\n" and flips its last checksum digit, as done for the GGA
// table above.
std::string BadChecksum(std::string sentence)
{
    char& last = sentence[sentence.size() - 3];  // before CR LF
    last = last == '0' ? '1' : '0';
    return sentence;
}

// "-" stands for no time, so the tables can compare plain strings.
std::string Utc(const std::optional<TUtcInstant>& t) { return t ? FormatUtc(*t) : std::string("-"); }

std::string Knots(const std::optional<double>& v)
{
    if (!v)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *v);
    return text;
}

}  // namespace

// Every sentence of the table has an example, and the example does what
// the table says its handler reads.
TEST(NmeaReader, EachSentenceOfTheTableReadsItsExample)
{
    // The receiver time, speed and course that each tag's example must leave in the reader, with
    // "-" for none.
    struct Expected {
        const char* tag;
        const char* receiverTime;
        const char* speed;
        const char* course;
    };
    const Expected expected[] = {
        {"GGA", "-", "-", "-"},
        {"RMC", "1994-03-23T12:35:19.00Z", "22.4", "84.4"},
        {"ZDA", "2002-07-04T20:15:30.00Z", "-", "-"},
        {"VTG", "-", "5.5", "54.7"},
        {"DBT", "-", "-", "-"},
        {"DPT", "-", "-", "-"},
        {"DBS", "-", "-", "-"},
    };
    // The reader's table and this list must have the same size, and each tag must find its row
    // (checked below). A sentence added to the table therefore needs a row here.
    ASSERT_EQ(TGgaReader::Sentences().size(), std::size(expected));
    for (const TGgaReader::Sentence& s : TGgaReader::Sentences()) {
        SCOPED_TRACE(std::string(s.tag));
        EXPECT_EQ(SentenceChecksum(s.example), TChecksum::Matches);
        const Expected* e = nullptr;
        for (const Expected& candidate : expected)
            if (s.tag == candidate.tag)
                e = &candidate;
        ASSERT_NE(e, nullptr);
        TGgaReader reader;
        const auto reports = reader.Append(std::string(s.example) + "\r\n");
        EXPECT_EQ(Utc(reader.ReceiverTime()), e->receiverTime);
        EXPECT_EQ(Knots(reader.Motion().speedKnots), e->speed);
        EXPECT_EQ(Knots(reader.Motion().courseTrue), e->course);
        // Only GGA and the depth sentences produce reports. RMC, ZDA and VTG only change the
        // receiver time or the motion.
        const bool reported = s.tag == "GGA" || s.tag == "DBT" || s.tag == "DPT" || s.tag == "DBS";
        EXPECT_EQ(reports.size(), reported ? 1u : 0u);
        // Cut to fewer fields than the table's minimum, the sentence is dropped.
        std::string cut(s.example.substr(0, s.example.find('*')));
        for (size_t fields = 1 + size_t(std::count(cut.begin(), cut.end(), ',')); fields >= s.minFields; --fields)
            cut.erase(cut.rfind(','));
        TGgaReader cutReader;
        // The cut text gets a fresh, correct checksum, so the field count alone is what rejects
        // it. It must leave no time and no speed behind either.
        EXPECT_TRUE(cutReader.Append(WithChecksum(cut) + "\r\n").empty()) << cut;
        EXPECT_FALSE(cutReader.ReceiverTime());
        EXPECT_FALSE(cutReader.Motion().speedKnots);
    }
    // The first table entry is GGA. Its example is a DGPS fix with 8 satellites, HDOP 0.9 and a
    // correction age of 3.2.
    TGgaReader reader;
    const auto gga = reader.Append(std::string(TGgaReader::Sentences()[0].example) + "\r\n");
    ASSERT_EQ(gga.size(), 1u);
    EXPECT_EQ(gga[0].kind, TGgaReport::Kind::Position);
    EXPECT_EQ(gga[0].quality, fqDgps);
    EXPECT_EQ(gga[0].satellites, 8);
    EXPECT_EQ(gga[0].hdop, "0.9");
    EXPECT_EQ(gga[0].diffAge, "3.2");
}

// The fields after "E," are quality, satellites, HDOP, altitude and so on, up to the station.
// Satellites and quality come back as integers, with −1 when the field is empty or not a number.
// HDOP and the correction age come back as text, emptied when they are not numeric ("n/a", "old").
TEST(NmeaReader, FixQualityFieldsOfGga)
{
    const struct {
        const char* fields;  // quality, satellites, HDOP, altitude ... station
        TGgaReport::Kind kind;
        int quality;
        int satellites;
        const char* hdop;
        const char* diffAge;
    } cases[] = {
        {"1,08,0.9,545.4,M,46.9,M,,", TGgaReport::Kind::Position, 1, 8, "0.9", ""},
        {"2,12,1.02,545.4,M,46.9,M,4,0120", TGgaReport::Kind::Position, 2, 12, "1.02", "4"},
        {"4,17,0.6,545.4,M,46.9,M,1.0,0001", TGgaReport::Kind::Position, 4, 17, "0.6", "1.0"},
        {"5,09,0.8,545.4,M,46.9,M,2.0,0001", TGgaReport::Kind::Position, 5, 9, "0.8", "2.0"},
        {"6,04,3.5,545.4,M,46.9,M,,", TGgaReport::Kind::Position, 6, 4, "3.5", ""},
        {"0,00,99.99,545.4,M,46.9,M,,", TGgaReport::Kind::NoFix, 0, 0, "99.99", ""},
        {",,,,,,,,", TGgaReport::Kind::NoFix, -1, -1, "", ""},
        {"1,x8,n/a,545.4,M,46.9,M,old,", TGgaReport::Kind::Position, 1, -1, "", ""},
        {"1,08", TGgaReport::Kind::Position, 1, 8, "", ""},
    };
    // Quality 6 still counts as a position, and an empty quality is NoFix. "1,08" shows that a GGA
    // ending right after the satellites is still long enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        TGgaReader reader;
        const auto reports =
            reader.Append(WithChecksum(std::string("$GNGGA,101010.00,5530.123,N,03730.567,E,") + c.fields) + "\r\n");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, c.kind);
        EXPECT_EQ(reports[0].quality, c.quality);
        EXPECT_EQ(reports[0].satellites, c.satellites);
        EXPECT_EQ(reports[0].hdop, c.hdop);
        EXPECT_EQ(reports[0].diffAge, c.diffAge);
    }
}

// The receiver talks when whole sentences with good checksums come, of any
// kind; a modem's answer, noise or a broken sentence is no sentence.
TEST(NmeaReader, CountsTheSentencesReceived)
{
    TGgaReader reader;
    // Modem replies, noise and an unfinished GGA count as no sentences.
    reader.Append("AT\r\r\nOK\r\n\x01\xff noise\r\n$GPGGA,123519,4807.0");
    EXPECT_EQ(reader.SentencesRead(), 0u);
    std::string bad = WithChecksum("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
    // No CR LF has been added yet, so back() is the last checksum digit.
    bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
    reader.Append(bad + "\r\n");
    EXPECT_EQ(reader.SentencesRead(), 0u);
    // A satellite sentence, a proprietary sentence and a GGA are all counted. Any kind with a good
    // checksum counts, not only those the reader interprets.
    reader.Append(WithChecksum("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00") + "\r\n" +
                  WithChecksum("$PGRME,15.0,M,45.0,M,25.0,M") + "\r\n" +
                  std::string(TGgaReader::Sentences()[0].example) + "\r\n");
    EXPECT_EQ(reader.SentencesRead(), 3u);
}

// Sentences without a checksum are refused and counted, unless the reader is
// told to take them from an old device that sends none.
TEST(NmeaReader, SentencesWithoutAChecksumOnlyWhenAccepted)
{
    // Two sentences without any "*hh". The wrong one below has a checksum that does not match.
    const std::string plain = "$GPGGA,123519,5530.123,N,03730.567,E,1,08,0.9,545.4,M,46.9,M,,\r\n"
                              "$SDDPT,5.0,0.5\r\n";
    std::string wrong = WithChecksum("$SDDPT,5.0,0.5");
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    TGgaReader strict;
    // Strict: nothing is read. The two plain sentences are counted as without checksum and the
    // wrong one as a bad checksum.
    EXPECT_TRUE(strict.Append(plain + wrong + "\r\n").empty());
    EXPECT_EQ(strict.WithoutChecksum(), 2u);
    EXPECT_EQ(strict.BadChecksums(), 1u);
    EXPECT_EQ(strict.SentencesRead(), 0u);

    TGgaReader lenient;
    lenient.SetAcceptWithoutChecksum(true);
    // Lenient: the plain GGA and DPT are read in order. Because they are accepted, they are not
    // counted as without checksum, while the wrong checksum is still refused.
    const auto reports = lenient.Append(plain + wrong + "\r\n");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, TGgaReport::Kind::Position);
    EXPECT_EQ(reports[1].kind, TGgaReport::Kind::Depth);
    EXPECT_EQ(lenient.WithoutChecksum(), 0u);
    EXPECT_EQ(lenient.BadChecksums(), 1u);  // a wrong one never reads
}

// Rank orders solutions for the «Не ниже» limit: RTK fixed 5 above RTK float 4, DGPS and PPS 3,
// GPS 2, estimates and other known or unknown codes 1, none or missing 0. An unknown code is shown
// as its digits and a missing one as a dash.
TEST(NmeaReader, QualityNamesAndRanks)
{
    const struct {
        int quality;
        const char* name;
        int rank;
    } cases[] = {
        {-1, "—", 0}, {0, "нет", 0}, {1, "GPS", 2}, {2, "DGPS", 3}, {3, "PPS", 3}, {4, "RTK фикс.", 5},
        {5, "RTK плав.", 4}, {6, "счисление", 1}, {7, "ручной ввод", 1}, {8, "имитация", 1}, {9, "9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixQualityName(c.quality), c.name) << c.quality;
        EXPECT_EQ(FixQualityRank(c.quality), c.rank) << c.quality;
    }
}

// The receiver's date dates each GGA: the date of the last RMC or ZDA, moved
// to the day that puts the GGA's time nearest it (a GGA just after midnight
// behind an RMC just before it is the next day's).
TEST(NmeaReader, TheReceiverDateDatesTheGga)
{
    auto gga = [](const char* time) {
        return WithChecksum(std::string("$GPGGA,") + time + ",5530.123,N,03730.567,E,1,08,0.9,5.0,M,1.0,M,,") + "\r\n";
    };
    auto rmc = [](const char* time, const char* status, const char* date) {
        return WithChecksum(std::string("$GPRMC,") + time + "," + status + ",5530.123,N,03730.567,E,5.2,77.3," + date +
                            ",,,A") + "\r\n";
    };
    auto zda = [](const char* time, const char* day, const char* month, const char* year) {
        return WithChecksum(std::string("$GPZDA,") + time + "," + day + "," + month + "," + year + ",00,00") + "\r\n";
    };
    // The midnight cases work as follows. An RMC at 23:59:59 on 31.12.26 followed by a GGA at
    // 00:00:00 is dated the next day. An RMC at 00:00:01 on 01.01.27 followed by a GGA at 23:59:59
    // is dated the day before. Two-digit years map "94" to 1994 and "26" to 2026. A void RMC, an
    // empty date, 30 February and month 13 give no date. When ZDA says the 14th and a later RMC
    // says the 15th, the later one wins.
    const struct {
        const char* name;
        std::vector<std::string> before;
        const char* ggaTime;
        const char* expected;  // "-": no receiver date
    } cases[] = {
        {"no date sent", {}, "101010.00", "-"},
        {"RMC of the same second", {rmc("101010.00", "A", "150626")}, "101010.00", "2026-06-15T10:10:10.00Z"},
        {"RMC a second before", {rmc("101009.00", "A", "150626")}, "101010.00", "2026-06-15T10:10:10.00Z"},
        {"RMC before midnight, GGA after", {rmc("235959.00", "A", "311226")}, "000000.00", "2027-01-01T00:00:00.00Z"},
        {"RMC after midnight, GGA before", {rmc("000001.00", "A", "010127")}, "235959.00", "2026-12-31T23:59:59.00Z"},
        {"RMC void", {rmc("101010.00", "V", "060180")}, "101010.00", "-"},
        {"RMC with no date", {rmc("101010.00", "A", "")}, "101010.00", "-"},
        {"RMC of the last century", {rmc("101010.00", "A", "230394")}, "101010.00", "1994-03-23T10:10:10.00Z"},
        {"RMC with 30 February", {rmc("101010.00", "A", "300226")}, "101010.00", "-"},
        {"ZDA", {zda("201530.00", "04", "07", "2002")}, "201531.00", "2002-07-04T20:15:31.00Z"},
        {"ZDA without a date", {zda("201530.00", "", "", "")}, "201531.00", "-"},
        {"ZDA with month 13", {zda("201530.00", "04", "13", "2002")}, "201531.00", "-"},
        {"the later of RMC and ZDA",
         {zda("101009.00", "14", "06", "2026"), rmc("101010.00", "A", "150626")}, "101010.00",
         "2026-06-15T10:10:10.00Z"},
        {"bad checksum", {BadChecksum(rmc("101010.00", "A", "150626"))}, "101010.00", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGgaReader reader;
        for (const std::string& s : c.before)
            EXPECT_TRUE(reader.Append(s).empty());
        const auto reports = reader.Append(gga(c.ggaTime));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Utc(reports[0].receiverTime), c.expected);
    }

    // Once dated, the GGA sentences that follow stay dated, across midnight
    // too; a new receiver starts without a date.
    TGgaReader reader;
    // Once set, the date rolls over midnight with the GGA times alone, with no further RMC.
    // ForgetReceiver clears the date but keeps the position texts.
    reader.Append(rmc("235958.00", "A", "311226"));
    EXPECT_EQ(Utc(reader.Append(gga("235959.00"))[0].receiverTime), "2026-12-31T23:59:59.00Z");
    EXPECT_EQ(Utc(reader.Append(gga("000000.00"))[0].receiverTime), "2027-01-01T00:00:00.00Z");
    EXPECT_EQ(Utc(reader.Append(gga("000001.00"))[0].receiverTime), "2027-01-01T00:00:01.00Z");
    reader.ForgetReceiver();
    EXPECT_EQ(Utc(reader.Append(gga("000002.00"))[0].receiverTime), "-");
    EXPECT_EQ(reader.LatitudeText(), "5530 7.38");
}

// Speed and course come from RMC only when its status is A, and from VTG unless its mode is N. An
// empty course with a speed gives the speed alone. The last VTG, with no unit letters and four
// fields, still reads. Motion().sentence names the source, or is empty when there is none.
TEST(NmeaReader, SpeedAndCourseOverGround)
{
    const struct {
        std::string sentence;
        const char* speed;
        const char* course;
        const char* from;
    } cases[] = {
        {WithChecksum("$GPRMC,101010.00,A,5530.123,N,03730.567,E,5.2,77.3,150626,,,A"), "5.2", "77.3", "RMC"},
        {WithChecksum("$GNRMC,171926.00,A,4404.14063,N,12118.85478,W,0.117,,180315,,,A"), "0.1", "-", "RMC"},
        {WithChecksum("$GPRMC,101010.00,V,5530.123,N,03730.567,E,5.2,77.3,150626,,,N"), "-", "-", ""},
        {WithChecksum("$GPRMC,101010.00,A,5530.123,N,03730.567,E,,,150626,,,A"), "-", "-", ""},
        {WithChecksum("$INVTG,77.5,T,93.3,M,5.2,N,9.7,K"), "5.2", "77.5", "VTG"},
        {WithChecksum("$GNVTG,175.87,T,,M,6.56,N,12.1,K,A"), "6.6", "175.9", "VTG"},
        {WithChecksum("$GPVTG,,T,,M,,N,,K,N"), "-", "-", ""},
        {WithChecksum("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N"), "-", "-", ""},
        {WithChecksum("$GPVTG,054.7,034.4,005.5,010.2"), "5.5", "54.7", "VTG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        TGgaReader reader;
        reader.Append(c.sentence + "\r\n");
        EXPECT_EQ(Knots(reader.Motion().speedKnots), c.speed);
        EXPECT_EQ(Knots(reader.Motion().courseTrue), c.course);
        EXPECT_EQ(reader.Motion().sentence, c.from);
    }
}

// The real captures: each GGA that comes after the receiver sent a date
// carries the date of the RMC or ZDA sentence of the same second in the
// log, read here with a regular expression.
TEST(NmeaReader, RealCapturesDateTheirGgaByTheirOwnRmcAndZda)
{
    // An RMC with status A yields its hhmmss and its ddmmyy, with "20" put in front of the year. A
    // ZDA yields its time, day, month and four-digit year. Both are stored per second as
    // YYYY-MM-DD.
    static const std::regex rmc(R"(^\$[A-Z]{2}RMC,(\d{6})[^,]*,A,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,(\d\d)(\d\d)(\d\d),.*)");
    static const std::regex zda(R"(^\$[A-Z]{2}ZDA,(\d{6})[^,]*,(\d\d),(\d\d),(\d{4}),.*)");
    size_t dated = 0;
    for (const LogFile& log : ReceiverLogs()) {
        SCOPED_TRACE(log.name);
        std::map<std::string, std::string> dateOfSecond;
        std::istringstream lines(log.bytes);
        for (std::string line; std::getline(lines, line);) {
            // getline keeps the CR of CR LF, and regex_match must see the line without it.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::smatch m;
            if (std::regex_match(line, m, rmc))
                dateOfSecond[m[1]] = "20" + m[4].str() + "-" + m[3].str() + "-" + m[2].str();
            else if (std::regex_match(line, m, zda))
                dateOfSecond[m[1]] = m[4].str() + "-" + m[3].str() + "-" + m[2].str();
        }
        TGgaReader reader;
        for (const TGgaReport& r : reader.Append(log.bytes)) {
            if (!r.receiverTime)
                continue;
            const std::string utc = FormatUtc(*r.receiverTime);
            // FormatUtc lays out text like "2026-06-15T10:10:10.00Z". Offsets 11, 14 and 17 take
            // hour, minute and second, which must equal the first six characters of the GGA time.
            EXPECT_EQ(utc.substr(11, 2) + utc.substr(14, 2) + utc.substr(17, 2), r.time.substr(0, 6));
            const auto same = dateOfSecond.find(r.time.substr(0, 6));
            // A GGA with no date sentence in the same second is only checked for its time.
            if (same == dateOfSecond.end())
                continue;
            EXPECT_EQ(utc.substr(0, 10), same->second) << r.time;
            ++dated;
        }
        // A log that sent any date must leave the reader holding a receiver time.
        if (!dateOfSecond.empty())
            EXPECT_TRUE(reader.ReceiverTime());
    }
    EXPECT_GT(dated, 300u);
}

// Depth sentences from any talker: the metres field of DBT and DBS, DPT's
// depth and offset (NMEA 3.0's range ignored); a checksum checked as for
// GGA; an empty, non-numeric, negative or absurd depth, or a DPT offset
// that is no transducer's, gives no depth.
TEST(NmeaReader, DepthSentences)
{
    using K = TDepthReading::Kind;
    // DBT and DBS read the metres field, not feet ("7.8,f,2.4,M" gives 2.4). DPT's third field
    // (100) is ignored. Depths run from 0 to 12000 m, so 12000.1 fails. An offset of −1.2 is kept,
    // while 150 is refused. A NoDepth report still names its kind and any offset it read.
    const struct {
        std::string line;
        TGgaReport::Kind kind;
        K depthKind;
        double metres;
        const char* offset;  // "-": none
    } cases[] = {
        {WithChecksum("$SDDBT,7.8,f,2.4,M,1.3,F"), TGgaReport::Kind::Depth, K::BelowTransducer, 2.4, "-"},
        {WithChecksum("$IIDBT,,f,12.35,M,,F"), TGgaReport::Kind::Depth, K::BelowTransducer, 12.35, "-"},
        {WithChecksum("$SDDBS,9.5,f,2.9,M,1.6,F"), TGgaReport::Kind::Depth, K::BelowSurface, 2.9, "-"},
        {WithChecksum("$INDPT,2.2,0.0"), TGgaReport::Kind::Depth, K::WithOffset, 2.2, "0.00"},
        {WithChecksum("$ECDPT,14.70,0.45,100"), TGgaReport::Kind::Depth, K::WithOffset, 14.7, "0.45"},
        {WithChecksum("$YXDPT,3.6,-1.2"), TGgaReport::Kind::Depth, K::WithOffset, 3.6, "-1.20"},
        {WithChecksum("$SDDPT,5.0,"), TGgaReport::Kind::Depth, K::WithOffset, 5.0, "-"},
        {WithChecksum("$SDDPT,5.0"), TGgaReport::Kind::Depth, K::WithOffset, 5.0, "-"},
        {WithChecksum("$SDDPT,0,0"), TGgaReport::Kind::Depth, K::WithOffset, 0, "0.00"},
        {WithChecksum("$SDDPT,12000.0,0"), TGgaReport::Kind::Depth, K::WithOffset, 12000, "0.00"},
        {WithChecksum("$SDDBT,7.8,f,,M,1.3,F"), TGgaReport::Kind::NoDepth, K::BelowTransducer, 0, "-"},
        {WithChecksum("$SDDBS,,f,,M,,F"), TGgaReport::Kind::NoDepth, K::BelowSurface, 0, "-"},
        {WithChecksum("$SDDPT,,0.5"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "0.50"},
        {WithChecksum("$SDDPT,-2.0,0.5"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "0.50"},
        {WithChecksum("$SDDPT,2.x,0.5"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "0.50"},
        {WithChecksum("$SDDPT,12000.1,0"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "0.00"},
        {WithChecksum("$SDDBT,1e3,f,99999,M,1.3,F"), TGgaReport::Kind::NoDepth, K::BelowTransducer, 0, "-"},
        {WithChecksum("$SDDPT,5.0,abc"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "-"},
        {WithChecksum("$SDDPT,5.0,150"), TGgaReport::Kind::NoDepth, K::WithOffset, 0, "150.00"},
    };
    auto offsetText = [](const std::optional<double>& o) {
        if (!o)
            return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", *o);
        return std::string(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TGgaReader reader;
        const auto reports = reader.Append(c.line + "\r\n");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, c.kind);
        EXPECT_EQ(reports[0].depth.kind, c.depthKind);
        // Metres and offset are compared only for readings that gave a depth.
        if (c.kind == TGgaReport::Kind::Depth) {
            EXPECT_DOUBLE_EQ(reports[0].depth.metres, c.metres);
            EXPECT_EQ(offsetText(reports[0].depth.offset), c.offset);
        }
    }
    // Dropped whole: a bad checksum, a lower-case talker, too few fields, no
    // checksum (a sentence cut short by an unplugged sounder, a garbled one).
    for (std::string line : {BadChecksum(WithChecksum("$SDDPT,2.4,0.5") + "\r\n"), WithChecksum("$sdDPT,2.4,0.5") + "\r\n",
                             WithChecksum("$SDDBT,7.8,f,2.4") + "\r\n", WithChecksum("$SDDPT") + "\r\n",
                             std::string("$SDDPT,2\r\n"), std::string("$SDDBT,2\r\n"),
                             std::string("$SDDBT,255.2,f,66.66,M,42.6,F\r\n")}) {
        TGgaReader reader;
        EXPECT_TRUE(reader.Append(line).empty()) << line;
    }
    // Between positions, in the order they came, split anywhere.
    const std::string stream = WithChecksum("$SDDPT,2.4,0.5") + "\r\n" +
                               WithChecksum("$GPGGA,123519,5530.123,N,03730.567,E,1,08,0.9,545.4,M,46.9,M,,") +
                               "\r\n" + WithChecksum("$SDDBT,7.8,f,2.4,M,1.3,F") + "\r\n";
    for (size_t cut = 1; cut < stream.size(); cut += 7) {
        TGgaReader reader;
        auto reports = reader.Append(stream.substr(0, cut));
        for (TGgaReport& r : reader.Append(stream.substr(cut)))
            reports.push_back(std::move(r));
        ASSERT_EQ(reports.size(), 3u) << cut;
        EXPECT_EQ(reports[0].kind, TGgaReport::Kind::Depth);
        EXPECT_EQ(reports[1].kind, TGgaReport::Kind::Position);
        EXPECT_EQ(reports[2].kind, TGgaReport::Kind::Depth);
    }
}

// Below the surface: DBS as it is; DPT plus a zero or positive offset (the
// draft not added again); DBT, and DPT with a negative offset or none, plus
// the operator's draft. Depths come out with two decimals.
TEST(Depth, BelowTheSurfaceWithOffsetAndDraft)
{
    using K = TDepthReading::Kind;
    // DBS is used as it is (2.9). A DPT offset of zero or more replaces the draft: 14.7 + 0.45 =
    // 15.15. A negative offset, or none, uses the operator's draft: 3.6 + 0.75 = 4.35. DBT adds
    // the draft: 2.4 + 0.35 = 2.75. The sum may pass 12000 (12009.99).
    const struct {
        TDepthReading reading;
        double draft;
        const char* depth;
        const char* draftUsed;  // "-": none
    } cases[] = {
        {{K::BelowSurface, 2.9, {}}, 0.75, "2.90", "-"},
        {{K::WithOffset, 14.7, 0.45}, 0.75, "15.15", "0.45"},
        {{K::WithOffset, 2.2, 0.0}, 0.75, "2.20", "0.00"},
        {{K::WithOffset, 3.6, -1.2}, 0.75, "4.35", "0.75"},
        {{K::WithOffset, 5.0, {}}, 0.5, "5.50", "0.50"},
        {{K::BelowTransducer, 2.4, {}}, 0.35, "2.75", "0.35"},
        {{K::BelowTransducer, 2.1, {}}, 0.35, "2.45", "0.35"},
        {{K::BelowTransducer, 2.4, {}}, 0, "2.40", "0.00"},
        {{K::BelowTransducer, 11999.99, {}}, 10, "12009.99", "10.00"},
    };
    for (const auto& c : cases) {
        const TSurfaceDepth d = DepthBelowSurface(c.reading, c.draft);
        EXPECT_EQ(FormatDepth(d.depth), c.depth);
        EXPECT_EQ(d.draft ? FormatDepth(*d.draft) : "-", c.draftUsed) << c.depth;
    }
    // The operator's draft: 0.00 to 10.00, a point or a comma.
    const struct {
        const char* text;
        std::optional<double> draft;
    } drafts[] = {{"0", 0.0},     {"0.35", 0.35}, {"0,35", 0.35},   {" 1.5 ", 1.5},     {"10", 10.0},
                  {"10.00", 10.0}, {"10.01", {}}, {"-0.5", {}},     {"", {}},           {"1e1", {}},
                  {"abc", {}},    {"1,2,3", {}},  {"nan", {}},      {"0.354", 0.35},    {"+1", {}}};
    for (const auto& d : drafts)
        EXPECT_EQ(ParseDraft(d.text), d.draft) << d.text;
    EXPECT_EQ(SoundingSpacing(2000), 6.0);
}

// The real capture of a sounder/plotter: every DPT sentence gives its depth,
// in order between the positions.
TEST(NmeaReader, ARealSounderCaptureGivesItsDepths)
{
    std::string bytes;
    for (const LogFile& log : ReceiverLogs())
        if (log.name == "humminbird-M37.log")
            bytes = log.bytes;
    ASSERT_FALSE(bytes.empty());
    // Only DPT lines with one decimal in both depth and offset are taken. Each is kept as
    // "depth/offset", the same layout the loop below prints.
    static const std::regex dpt(R"(^\$INDPT,(\d+\.\d),(\d+\.\d)\*[0-9A-F]{2}\r?$)");
    std::vector<std::string> expected;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, dpt))
            expected.push_back(m[1].str() + "/" + m[2].str());
    }
    // The capture holds 33 such sentences between 8 positions.
    ASSERT_EQ(expected.size(), 33u);
    TGgaReader reader;
    std::vector<std::string> seen;
    size_t positions = 0;
    for (const TGgaReport& r : reader.Append(bytes)) {
        if (r.kind == TGgaReport::Kind::Position)
            ++positions;
        if (r.kind != TGgaReport::Kind::Depth)
            continue;
        char text[32];
        // A missing offset prints as −1.0, which cannot match the expected list, so every DPT here
        // must keep its offset.
        std::snprintf(text, sizeof text, "%.1f/%.1f", r.depth.metres, r.depth.offset.value_or(-1));
        seen.push_back(text);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(positions, 8u);
}
