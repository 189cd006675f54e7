// Times, numbers and levels as the processing steps read and write them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "soundings.h"
#include "tide.h"

namespace {

using namespace processing;

// Each case gives either the Unix instant IsoSeconds must return or nullopt for text it must
// refuse. Offsets of +03:00 and -0530 must land on the same instant as the Z time, and a time with
// no zone counts as UTC.
TEST(Texts, IsoTimesReadAsTheirInstant) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2026-06-09T10:00:00Z", 1780999200},
      {"2026-06-09T10:00:00.25Z", 1780999200.25},
      {"2026-06-09T10:00:00.125Z", 1780999200.125},
      {"2026-06-09 10:00:00Z", 1780999200},
      {"2026-06-09T10:00Z", 1780999200},
      {"2026-06-09T10:00:00", 1780999200},  // the levels' column is UTC
      {"2026-06-09T13:00:00+03:00", 1780999200},
      {"2026-06-09T04:30:00-0530", 1780999200},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"1970-01-01T00:00:00Z", 0},
      {"2026-02-30T10:00:00Z", std::nullopt},
      {"2026-13-01T10:00:00Z", std::nullopt},
      {"2026-06-09T24:00:00Z", std::nullopt},
      {"2026-06-09T10:60:00Z", std::nullopt},
      {"2026-06-09T10:00:00.Z", std::nullopt},
      {"2026-06-09T10:00:00Zx", std::nullopt},
      {"2026-6-9T10:00:00Z", std::nullopt},
      {"10:00:00.25", std::nullopt},  // a time of day without its date
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = IsoSeconds(c.text);
    // Stops the case when presence differs, so the next line never dereferences an empty optional.
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds);
    }
  }
}

TEST(Texts, IsoTextsAreTheSurveysOwn) {
  // IsoText always writes two decimals of seconds, rounded to the nearest centisecond. A carry can
  // roll into the next day (…59.999 becomes the next midnight), and a negative time gives an
  // instant before 1970.
  EXPECT_EQ(IsoText(1780999200), "2026-06-09T10:00:00.00Z");
  EXPECT_EQ(IsoText(1780999200.256), "2026-06-09T10:00:00.26Z");
  EXPECT_EQ(IsoText(1709251199.999), "2024-03-01T00:00:00.00Z");
  EXPECT_EQ(IsoText(-0.5), "1969-12-31T23:59:59.50Z");
  // Round trips come back exact for times already on a whole centisecond.
  for (const double t : {1780999200.0, 1780999200.5, 1781000000.01})
    EXPECT_DOUBLE_EQ(*IsoSeconds(IsoText(t)), t);
}

TEST(Texts, DecimalsAndMetres) {
  // DecimalOf takes only plain digits with an optional sign and dot. A comma, an exponent,
  // surrounding spaces, nan and inf are all refused.
  EXPECT_EQ(DecimalOf("9.93"), 9.93);
  EXPECT_EQ(DecimalOf("-0.4"), -0.4);
  EXPECT_EQ(DecimalOf("12"), 12);
  for (const char* no : {"9,93", "", "1e3", "abc", "9.93 ", " 9.93", "nan", "inf"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(DecimalOf(no));
  }
  EXPECT_EQ(Metres(9.295), "9.30");
  // Metres rounds to two decimals and drops the sign of a value that rounds to zero.
  EXPECT_EQ(Metres(-0.001), "0.00");
  EXPECT_EQ(Metres(-0.45), "-0.45");
  EXPECT_EQ(Metres(1234.5), "1234.50");
}

// The GUI's process reads with the user's locale (a Russian desktop writes
// 9,93); what the steps read and write does not follow it.
TEST(Texts, TheLocaleChangesNothing) {
  // Saves the current LC_NUMERIC so it can be put back at the end. When the system lacks the
  // Russian locale, LOCPATH points the retry at the build's own locales.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // The machine's own, else the one the build compiled.
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) setenv("LOCPATH", LOTVEL_TEST_LOCALES, 1);
  ASSERT_TRUE(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) << "no Russian locale, nor one in " << LOTVEL_TEST_LOCALES;
  // Proves the locale really uses a comma, so the checks below would catch any parsing that
  // follows it.
  ASSERT_EQ(*std::localeconv()->decimal_point, ',') << "the locale writes a decimal comma";
  EXPECT_EQ(DecimalOf("9.93"), 9.93);
  EXPECT_DOUBLE_EQ(*IsoSeconds("2026-06-09T10:00:00.25Z"), 1780999200.25);
  EXPECT_EQ(Metres(9.3), "9.30");
  std::setlocale(LC_NUMERIC, before.c_str());
}

// Every table shape must give the same two readings an hour apart. At interpolates linearly, so at
// a quarter hour it gives 1.2 - 0.6/4 = 1.05, and 0.01 s outside either end gives nothing.
TEST(Levels, TablesAsSpreadsheetsAndGaugesWriteThem) {
  const struct {
    const char* name;
    const char* text;
  } tables[] = {
      {"header", "time,level\n2026-06-09T10:00:00Z,1.20\n2026-06-09T11:00:00Z,0.60\n"},
      {"columns swapped, more columns", "level,station,time\n1.20,A,2026-06-09T10:00:00Z\n0.6,A,2026-06-09T11:00:00Z\n"},
      {"no header", "2026-06-09T10:00:00Z,1.2\r\n2026-06-09T11:00:00Z,0.6\r\n"},
      {"semicolons, commas", "\xEF\xBB\xBFtime;level\n2026-06-09T10:00:00Z;1,2\n# gauge reset\n\n2026-06-09T11:00:00Z;0,6\n"},
      {"tabs", "TIME\tLEVEL\n2026-06-09T13:00:00+03:00\t1.2\n2026-06-09T11:00:00Z\t0.6\n"},
      {"quoted, out of order", "\"time\",\"level\"\n\"2026-06-09T11:00:00Z\",\"0.6\"\n\"2026-06-09T10:00:00Z\",\"1.2\"\n"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const LevelCurve curve = ParseLevels(t.text);
    EXPECT_EQ(curve.Size(), 2u);
    EXPECT_DOUBLE_EQ(curve.First(), 1780999200);
    EXPECT_DOUBLE_EQ(curve.Last(), 1780999200 + 3600);
    EXPECT_NEAR(*curve.At(1780999200 + 900), 1.05, 1e-12);  // a quarter of the way
    EXPECT_NEAR(*curve.At(1780999200), 1.2, 1e-12);
    EXPECT_NEAR(*curve.At(1780999200 + 3600), 0.6, 1e-12);
    EXPECT_FALSE(curve.At(1780999200 - 0.01));
    EXPECT_FALSE(curve.At(1780999200 + 3600.01));
  }
}

TEST(Levels, AFaultIsNamedByItsLine) {
  const struct {
    const char* text;
    const char* says;
  } faults[] = {
      {"time,level\n2026-06-09T10:00:00Z,1.2\n2026-06-09T11:00,x\n", "line 3: not a level"},
      {"time,level\n2026-06-09T10:00:00Z,1.2\n09.06.2026 11:00,0.6\n", "line 3: not an ISO 8601 time"},
      {"time,level\n2026-06-09T10:00:00Z\n", "line 2: a time and a level are needed"},
      {"when,height\n2026-06-09T10:00:00Z,1.2\n", "line 1: the header must name"},
      {"time,level\n2026-06-09T10:00:00Z,1.2\n", "at least two readings"},
      {"time,level\n2026-06-09T10:00:00Z,1.2\n2026-06-09T13:00:00+03:00,1.3\n", "two levels are given for 2026-06-09T10:00"},
      {"time,level\n2026-06-09T10:00:00Z,1.2\n2026-06-09T11:00:00Z,1200\n", "line 3: not a level in metres"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.text);
    try {
      ParseLevels(f.text);
      ADD_FAILURE() << "taken";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
