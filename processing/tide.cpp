/*
 * Reads a gauge's level table into a sorted curve that interpolates, and applies it to a map's
 * soundings. ParseLevels picks the separator and columns from the first meaningful line, reads
 * each row with IsoSeconds and DecimalOf, and passes the readings to LevelCurve, which sorts them
 * and refuses too few or repeated times. Reduce walks the map's point soundings inside one Batch.
 * For each it takes the measured depth, subtracts the interpolated level in whole centimetres, and
 * writes depth, measured depth, level and datum only when the stored texts differ. It commits once
 * at the end.
 */
#include "tide.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "soundings.h"

namespace processing {
namespace {

// Strips spaces, tabs, the CR left by CRLF lines and double quotes, but only at the ends; anything
// inside the text stays.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '"')) s.remove_suffix(1);
  return std::string(s);
}

// Splits at every separator and keeps empty fields, so "a,,b" gives three fields and a line
// without the separator gives one.
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(separator, from);
    fields.push_back(Trimmed(std::string_view(line).substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return fields;
    from = at + 1;
  }
}

// Lower-cases only ASCII letters and leaves other bytes as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

long long Centimetres(double metres) { return std::llround(metres * 100); }

}  // namespace

// Sorts first so equal times sit next to each other, which lets one pass over neighbours find a
// duplicate.
LevelCurve::LevelCurve(std::vector<Reading> readings) : readings_(std::move(readings)) {
  std::sort(readings_.begin(), readings_.end(), [](const Reading& a, const Reading& b) { return a.time < b.time; });
  if (readings_.size() < 2) throw Failure("the levels need at least two readings");
  for (std::size_t i = 1; i < readings_.size(); ++i)
    if (readings_[i].time == readings_[i - 1].time)
      throw Failure("two levels are given for " + IsoText(readings_[i].time));
}

std::optional<double> LevelCurve::At(double time) const {
  // The negated test also refuses NaN. Since time is at least First, upper_bound never returns the
  // first reading.
  if (!(time >= First() && time <= Last())) return std::nullopt;
  const auto after = std::upper_bound(readings_.begin(), readings_.end(), time,
                                      [](double t, const Reading& r) { return t < r.time; });
  // Reached only at exactly Last, where no reading lies after the time.
  if (after == readings_.end()) return readings_.back().level;
  const Reading& b = *after;
  const Reading& a = *(after - 1);
  // Between 1.20 at 10:00 and 0.60 at 11:00, 10:15 gives 1.2 + (-0.6)·900/3600 = 1.05.
  return a.level + (b.level - a.level) * (time - a.time) / (b.time - a.time);
}

LevelCurve ParseLevels(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::vector<LevelCurve::Reading> readings;
  int number = 0;
  char separator = 0;
  std::size_t timeColumn = 0, levelColumn = 1;
  bool first = true;
  while (std::getline(lines, line)) {
    // Counts every line, blank and comment lines included, so error messages name the line as it
    // appears in the file.
    ++number;
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a spreadsheet's byte order mark
    const std::string bare = Trimmed(line);
    if (bare.empty() || bare.front() == '#') continue;
    // Chooses the separator once, from the first non-blank, non-comment line: tab if present, else
    // semicolon, else comma.
    if (!separator) separator = bare.find('\t') != std::string::npos  ? '\t'
                                : bare.find(';') != std::string::npos ? ';'
                                                                       : ',';
    std::vector<std::string> fields = Fields(bare, separator);
    // If the first meaningful line names both time and level, their positions are used and the
    // line is skipped. Otherwise it must start with a time and is read as data with columns 0 and
    // 1.
    if (first) {
      first = false;
      std::vector<std::string> names;
      for (const std::string& f : fields) names.push_back(Lower(f));
      const auto time = std::find(names.begin(), names.end(), "time");
      const auto level = std::find(names.begin(), names.end(), "level");
      if (time != names.end() && level != names.end()) {
        timeColumn = static_cast<std::size_t>(time - names.begin());
        levelColumn = static_cast<std::size_t>(level - names.begin());
        continue;
      }
      if (!IsoSeconds(fields[0]))
        throw Failure("line " + std::to_string(number) + ": the header must name the columns time and level: " + bare);
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (fields.size() <= std::max(timeColumn, levelColumn))
      throw Failure(where + "a time and a level are needed: " + bare);
    const std::optional<double> time = IsoSeconds(fields[timeColumn]);
    if (!time) throw Failure(where + "not an ISO 8601 time (2026-06-09T10:00:00Z): " + fields[timeColumn]);
    std::string value = fields[levelColumn];
    // With a tab or semicolon separator a decimal comma can stand in a field, so it becomes a dot.
    // With commas it never can.
    if (separator != ',') std::replace(value.begin(), value.end(), ',', '.');
    const std::optional<double> level = DecimalOf(value);
    // Refuses any magnitude above 100, which catches tables written in millimetres such as 1200.
    if (!level || std::abs(*level) > 100) throw Failure(where + "not a level in metres: " + fields[levelColumn]);
    readings.push_back({*time, *level});
  }
  return LevelCurve(std::move(readings));
}

TideReport Reduce(HMAP map, const LevelCurve& levels, const std::string& datum) {
  const Codes codes = Codes::Of(map);
  // Checks every semantic code before anything is written.
  if (!codes.depth || !codes.time || !codes.measured || !codes.level || !codes.datum)
    throw Failure("the map's classifier lacks a semantic a reduction writes (DEPTH, MEASURED_DEPTH, TIDE_LEVEL, "
                  "VDATUM, TIME): give the map the program's classifier");
  if (datum.empty()) throw Failure("the datum needs a name");
  // Both names are converted before the batch opens, so a failure here leaves the map untouched.
  const std::string datumText = Library(datum);
  const std::string surfaceText = Library(kSurfaceLevel);
  TideReport report;
  report.datum = datum;
  report.first = levels.First();
  report.last = levels.Last();

  Batch batch(map);
  ForEachOfKind(map, kSoundingCode, [&](int32_t key, HOBJ obj) {
    // Only point soundings are reduced; other kinds are skipped without being counted.
    if (mapObjectLocal(obj) != LOCAL_MARK) return;
    const std::optional<double> time = IsoSeconds(mapSemanticValue(obj, codes.time));
    if (!time) {
      ++report.untimed;
      return;
    }
    const std::string nowDatum = mapSemanticValue(obj, codes.datum);
    std::optional<double> measured = DecimalOf(mapSemanticValue(obj, codes.measured));
    // Once a sounding has been reduced, the measured-depth semantic holds the original figure, so
    // every later reduction starts from it rather than from the reduced depth.
    if (!measured) {
      // Never reduced: its depth is the measured one, when it was measured
      // from the surface; a depth at a datum of its own is not ours to move.
      const std::optional<double> depth = DecimalOf(mapSemanticValue(obj, codes.depth));
      if (!depth) {
        ++report.noDepth;
        return;
      }
      // A sounding with no datum counts as measured from the surface.
      if (!nowDatum.empty() && nowDatum != surfaceText) {
        ++report.otherDatum;
        return;
      }
      measured = depth;
    }
    // Centimetres throughout, so the three stored figures agree exactly:
    // depth = measured depth - level.
    const long long measuredCm = Centimetres(*measured);
    const std::optional<double> level = levels.At(*time);
    std::string depthText, levelText;
    const std::string* datumWanted = &surfaceText;
    if (level) {
      const long long levelCm = Centimetres(*level);
      depthText = Metres((measuredCm - levelCm) / 100.0);
      levelText = Metres(levelCm / 100.0);
      datumWanted = &datumText;
      ++report.reduced;
    } else {
      // Outside the levels' span the depth goes back to the measured one, the level is removed
      // below and the datum returns to the surface.
      depthText = Metres(measuredCm / 100.0);
      report.outside.push_back({key, *time});
    }
    const std::string measuredText = Metres(measuredCm / 100.0);
    // An empty levelText matches a sounding with no level, so a second run with the same levels
    // changes nothing.
    const bool same = depthText == mapSemanticValue(obj, codes.depth) &&
                      measuredText == mapSemanticValue(obj, codes.measured) &&
                      levelText == mapSemanticValue(obj, codes.level) && *datumWanted == nowDatum;
    if (same) return;
    mapAppendSemantic(obj, codes.depth, depthText.c_str());
    mapAppendSemantic(obj, codes.measured, measuredText.c_str());
    if (level)
      mapAppendSemantic(obj, codes.level, levelText.c_str());
    else
      mapDeleteSemantic(obj, codes.level);
    mapAppendSemantic(obj, codes.datum, datumWanted->c_str());
    StoreObject(obj, "a reduced sounding");
    // Counts soundings outside the levels as well, whenever their stored texts differed.
    ++report.changed;
  });
  batch.Commit();
  // Orders the soundings outside the levels' span by time.
  std::sort(report.outside.begin(), report.outside.end(),
            [](const TideReport::Outside& a, const TideReport::Outside& b) { return a.time < b.time; });
  return report;
}

}  // namespace processing
