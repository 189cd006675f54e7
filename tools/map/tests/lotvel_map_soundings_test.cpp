// lotvel-map soundings from the outside: raw records of a survey made here,
// soundings read back with ogrinfo and checked against positions
// interpolated by hand between lotvel-nmea's plane coordinates.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mapfiles.h"
#include "maptool.h"

namespace {

using namespace maptool;

constexpr long long kT0 = 1781000000000;  // ms, 2026-06-09

std::string Checksummed(const std::string& body) {
  unsigned sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return body + tail;
}

// A line of a raw record: the NMEA 4.10 tag block, written here by hand.
std::string Tagged(long long ms, const std::string& port, const std::string& sentence) {
  char time[32];
  std::snprintf(time, sizeof time, "c:%lld.%03lld,s:", ms / 1000, ms % 1000);
  const std::string block = std::string(time) + port;
  unsigned sum = 0;
  for (char c : block) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\\", sum);
  return "\\" + block + tail + sentence + "\r\n";
}

std::string Gga(int k, double minutes) {
  char body[128];
  std::snprintf(body, sizeof body, "$GPGGA,1010%02d.00,55%06.3f,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,", k, minutes);
  return Checksummed(body);
}

class Soundings : public MapTool {
 protected:
  std::string Site() {
    const std::string map = dir + "/bay.sit";
    EXPECT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 7 --scale 2000").status, 0);
    return map;
  }
  // Plane X, Y of GGA sentences by their time field, from lotvel-nmea.
  std::map<std::string, std::pair<double, double>> Plane(const std::vector<std::string>& ggas) {
    const std::string log = dir + "/gga.nmea";
    std::ofstream out(log, std::ios::binary);
    for (const auto& g : ggas) out << g << "\r\n";
    out.close();
    const Result r = Sh(std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea " + log);
    std::map<std::string, std::pair<double, double>> plane;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream f(line);
      std::string time, lat, lon;
      std::getline(f, time, '\t');
      std::getline(f, lat, '\t');
      std::getline(f, lon, '\t');
      double x = 0, y = 0;
      f >> x >> y;
      plane[time] = {x, y};
    }
    return plane;
  }
};

// Placing by hand: a depth exactly at a position, between two, after a gap
// of 3 s, before the first and after the last position; the latency moves
// the depth's moment, the draft goes onto depths below the transducer. The
// record's lines come in the order they were received, as the recording
// writes them.
TEST_F(Soundings, AgreeWithAHandComputedInterpolation) {
  // Positions at 0, 1, 2, 3, 4, then 7 and 8 s: 0.01' (18.5 m) apart.
  const int seconds[] = {0, 1, 2, 3, 4, 7, 8};
  std::vector<std::string> ggas;
  for (int k : seconds) ggas.push_back(Gga(k, 30.100 + 0.010 * k));
  const auto plane = Plane(ggas);
  ASSERT_EQ(plane.size(), 7u);
  auto at = [&](int k) { return plane.at("1010" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".00"); };

  // Depths received after the positions (of the seconds given) named.
  std::map<int, std::vector<std::pair<int, std::string>>> after;
  after[0] = {{0, "$SDDPT,4.00,0.5"}};                                // at position 0
  after[2] = {{2000, "$SDDPT,4.20,0.5"}, {2250, "$SDDPT,4.25,0.5"}};  // at 2, a quarter from 2 to 3
  after[3] = {{3500, "$SDDPT,4.35,0.5"}};                             // half from 3 to 4
  after[4] = {{5500, "$SDDPT,5.55,0.5"}};                             // in the gap from 4 to 7
  after[7] = {{7600, "$SDDBT,,f,3.00,M,,F"}};                         // 0.6 from 7 to 8
  after[8] = {{8200, "$SDDPT,8.00,0.5"}};                             // after the last
  std::string record;
  record += Tagged(kT0 - 500, "COM2", Checksummed("$SDDPT,9.00,0.5"));  // before the first position
  for (std::size_t i = 0; i < ggas.size(); ++i) {
    record += Tagged(kT0 + seconds[i] * 1000LL, "COM1", ggas[i]);
    for (const auto& [ms, depth] : after[seconds[i]]) record += Tagged(kT0 + ms, "COM2", Checksummed(depth));
  }
  // What cannot be read is skipped and counted.
  record += "\\c:1781000001.000,s:COM2*00\\" + Checksummed("$SDDPT,7.00,0.5") + "\r\n";  // tag checksum
  record += Checksummed("$SDDPT,7.10,0.5") + "\r\n";                                      // no tag block
  record += Tagged(kT0 + 1500, "COM2", "$SDDPT,7.20,0.5*00");                              // NMEA checksum
  record += Tagged(kT0 + 1550, "COM2", "$SDDPT,7.30,0.5");                                 // none at all
  record += Tagged(kT0 + 1560, "COM2", "$SDDBT,2");                                        // cut short
  record += Tagged(kT0 + 1570, "COM2", "\x01\x7f\x12 noise at a wrong speed");           // no sentence
  record += Tagged(kT0 + 1600, "COM2", Checksummed("$SDDPT,,0.5"));                         // no depth
  record += Tagged(kT0 + 1700, "COM2", std::string(200000, 'z'));                            // 200 kB
  record += "\\c:17810";                                                                    // cut short
  const std::string raw = dir + "/survey.2026-06-09.nmea";
  std::ofstream(raw, std::ios::binary) << record;

  const std::string map = Site();
  const Result r = Run("soundings " + raw + " " + map + " --every 0 --draft 0.35");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"written 5 soundings to ", "before the first position: 1\n",
                           "after the last position: 1\n", "more than 2 s apart: 1\n", "no depth in the sentence",
                           "broken tag block: 2\n", "no tag block: 1\n", "line too long: 1\n", "bad checksum: 1\n",
                           "no checksum: 2\n", "no NMEA sentence after the tag block: 1\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  EXPECT_NE(r.out.find("(empty, not a number, negative, over 12000 m): 1\n"), std::string::npos) << r.out;

  const auto lerp = [](std::pair<double, double> a, std::pair<double, double> b, double f) {
    return std::pair{a.first + f * (b.first - a.first), a.second + f * (b.second - a.second)};
  };
  const struct {
    std::pair<double, double> xy;
    const char* depth;
    const char* draft;
  } expected[] = {
      {at(0), "4.50", "0.50"},
      {at(2), "4.70", "0.50"},
      {lerp(at(2), at(3), 0.25), "4.75", "0.50"},
      {lerp(at(3), at(4), 0.5), "4.85", "0.50"},
      {lerp(at(7), at(8), 0.6), "3.35", "0.35"},
  };
  const std::vector<Row> rows = Rows(map, dir);
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].code, 22100000);
    EXPECT_EQ(rows[i].local, 2);
    const auto points = rows[i].Points();  // east, north
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].second, expected[i].xy.first, 0.001);
    EXPECT_NEAR(points[0].first, expected[i].xy.second, 0.001);
    EXPECT_EQ(rows[i].Semantic(4), expected[i].depth);
    EXPECT_EQ(rows[i].Semantic(108), expected[i].draft);
    EXPECT_EQ(rows[i].Semantic(8), "мгновенный уровень");
  }
  // The receiver's time there (its time of day on the date nearest the
  // computer's clock, without RMC or ZDA), not the computer's clock.
  EXPECT_EQ(rows[0].Semantic(102), "2026-06-09T10:10:00.00Z");
  EXPECT_EQ(rows[2].Semantic(102), "2026-06-09T10:10:02.25Z");

  // A latency of a quarter second moves the depth received at 2.25 s onto
  // the position of 2 s.
  const std::string map2 = dir + "/late.sit";
  ASSERT_EQ(Run("create-site " + map2 + " " + Rsc() + " --zone 7 --scale 2000").status, 0);
  const Result late = Run("soundings " + raw + " " + map2 + " --every 0 --latency 0.25");
  ASSERT_EQ(late.status, 0) << late.err;
  bool found = false;
  for (const Row& row : Rows(map2, dir))
    if (row.Semantic(4) == "4.75") {
      found = true;
      EXPECT_NEAR(row.Points()[0].second, at(2).first, 0.001);
      EXPECT_NEAR(row.Points()[0].first, at(2).second, 0.001);
    }
  EXPECT_TRUE(found);
}

// A second run from the same record replaces what the first one wrote
// rather than doubling it; the soundings carry the receiver's date (RMC) and
// time there. A map that holds the same survey's soundings recorded live is
// refused, since the rebuild would double them.
TEST_F(Soundings, ASecondRunReplacesTheFirstAndTheReceiverDatesThem) {
  // The receiver's date is a day after the computer's clock.
  std::string record;
  for (int k = 0; k < 20; ++k) {
    const long long t = kT0 + k * 1000LL;
    char rmc[128];
    std::snprintf(rmc, sizeof rmc, "$GPRMC,1010%02d.00,A,5530.100,N,03730.567,E,0.5,0.0,100626,,,A", k);
    record += Tagged(t - 10, "COM1", Checksummed(rmc));
    record += Tagged(t, "COM1", Gga(k, 30.100 + 0.004 * k));
    record += Tagged(t + 400, "COM2", Checksummed("$SDDPT," + std::to_string(4 + k) + ".00,0.5"));
  }
  const std::string raw = dir + "/survey.2026-06-09.nmea";
  std::ofstream(raw, std::ios::binary) << record;
  const std::string map = Site();

  std::vector<Row> first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Result r = Run("soundings " + raw + " " + map + " --every 0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written 19 soundings"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("replaced, made before from the same records: " + std::to_string(run ? 19 : 0) + "\n"),
              std::string::npos) << r.out;
    const std::vector<Row> rows = Rows(map, dir);
    ASSERT_EQ(rows.size(), 19u);
    if (run == 0) {
      first = rows;
      continue;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Points(), first[i].Points());
      EXPECT_EQ(rows[i].Semantic(4), first[i].Semantic(4));
    }
  }
  EXPECT_EQ(first[0].Semantic(102), "2026-06-10T10:10:00.40Z");
  EXPECT_EQ(first[0].Semantic(109), "survey.2026-06-09.nmea 2026-06-09T10:13:19.99Z");

  // The same survey's soundings recorded live on the map: refused, untouched.
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 --semantic DEPTH=4.40 --semantic "
                "TIME=2026-06-10T10:10:05.00Z 6150000 7400000").status, 0);
  const std::string before = ReadFile(map);
  const Result refused = Run("soundings " + raw + " " + map);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already holds 1 soundings of its own"), std::string::npos) << refused.err;
  EXPECT_TRUE(ReadFile(map) == before) << "the map file changed";
}

// Bad input says why and leaves the map as it was.
TEST_F(Soundings, BadInputLeavesTheMapAsItWas) {
  const std::string map = Site();
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 --semantic DEPTH=3.00 6150000 7400000").status, 0);
  const std::string raw = dir + "/r.nmea";
  std::ofstream(raw, std::ios::binary) << Tagged(kT0, "COM1", Gga(0, 30.1)) << Tagged(kT0 + 1000, "COM1", Gga(1, 30.11))
                                       << Tagged(kT0 + 500, "COM1", Checksummed("$SDDPT,4.0,0.5"));
  const std::string before = ReadFile(map);
  const struct {
    std::string args, says;
  } cases[] = {
      {raw + " " + map + " --draft 10.5", "draft must be metres from 0.00 to 10.00: 10.5"},
      {raw + " " + map + " --draft -1", "draft must be metres"},
      {raw + " " + map + " --draft x", "draft must be metres"},
      {raw + " " + map + " --latency 99", "latency (seconds) must lie between"},
      {raw + " " + map + " --every -2", "spacing (metres) must lie between"},
      {raw + " " + map + " --code 12345", "no point kind with the code 12345"},
      {raw + " " + map + " --code 13210000", "no point kind with the code 13210000"},
      {dir + "/none.nmea " + map, "cannot read " + dir + "/none.nmea"},
      {raw + " " + dir + "/none.sit", "cannot open"},
      {map, "usage: lotvel-map soundings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run("soundings " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ReadFile(map) == before) << "the map file changed";
  EXPECT_EQ(Rows(map, dir).size(), 1u);
}

// A long run killed while it writes (its progress bar on the terminal)
// leaves the map as it was.
TEST_F(Soundings, AKilledRunLeavesTheMapAsItWas) {
  const std::string raw = dir + "/big.nmea";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int k = 0; k < 60000; ++k) {
      const long long t = kT0 + k * 1000LL;
      out << Tagged(t, "COM1", Gga(k % 60, 30.0 + (k % 50) * 0.01));
      out << Tagged(t + 500, "COM2", Checksummed("$SDDPT,4.0,0.5"));
    }
  }
  const std::string map = Site();
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 --semantic DEPTH=3.00 6150000 7400000").status, 0);
  const std::string before = ReadFile(map);

  std::string seen;
  ASSERT_TRUE(KillWhileWorking({"soundings", raw, map, "--every", "0"}, "writing", seen))
      << "not killed while it wrote: " << seen;
  const Result check = Sh("ogrinfo -ro -q " + map + " -sql 'PRAGMA integrity_check'");
  EXPECT_NE(check.out.find("= ok"), std::string::npos) << check.out;
  EXPECT_EQ(Rows(map, dir).size(), 1u);
  EXPECT_TRUE(ReadFile(map) == before) << "the map file changed";
}

}  // namespace
