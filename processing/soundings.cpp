/*
 * Reads and writes the map through the GIS library's C calls. Codes::Of resolves semantic keys to
 * the classifier's codes. ForEachOfKind and ReadSoundings turn point objects into time-sorted
 * Sounding records with datum indices, and OneDatum picks the soundings that share one zero level.
 * The text helpers convert times, numbers and code page 1251 in a locale-independent way. Writers
 * open a Batch, delete old keys and call StoreObject per object, then Commit; a throw before
 * Commit rolls everything back.
 */
#include "soundings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "cp1251.h"

namespace processing {
namespace {

// A linear search of the classifier's semantics by key; it returns 0 when the key is absent or
// there is no classifier.
int SemanticCode(HRSC rsc, std::string_view key) {
  for (int n = 1; rsc && n <= mapGetRscSemanticCount(rsc); ++n) {
    const int code = mapGetRscSemanticCodeByNumber(rsc, n);
    const char* k = mapGetRscSemanticKey(rsc, code);
    if (k && key == k) return code;
  }
  return 0;
}

// Digits at `at`, exactly `count` of them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool Take(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

}  // namespace

Codes Codes::Of(HMAP map) {
  const HRSC rsc = mapGetRscIdent(map, map);
  Codes c;
  c.depth = SemanticCode(rsc, "DEPTH");
  c.measured = SemanticCode(rsc, "MEASURED_DEPTH");
  c.level = SemanticCode(rsc, "TIDE_LEVEL");
  c.datum = SemanticCode(rsc, "VDATUM");
  c.time = SemanticCode(rsc, "TIME");
  c.timeSecond = SemanticCode(rsc, "TIME_SECOND");
  c.depthFirst = SemanticCode(rsc, "DEPTH_FIRST");
  c.depthSecond = SemanticCode(rsc, "DEPTH_SECOND");
  c.difference = SemanticCode(rsc, "DEPTH_DIFF");
  c.allowed = SemanticCode(rsc, "DEPTH_ALLOWED");
  c.order = SemanticCode(rsc, "SURVEY_ORDER");
  c.surface = SemanticCode(rsc, "SURFACE");
  return c;
}

std::optional<double> IsoSeconds(std::string_view text) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, at, 4, year) || !Take(text, at, '-') || !Digits(text, at, 2, month) || !Take(text, at, '-') ||
      !Digits(text, at, 2, day))
    return std::nullopt;
  if (!Take(text, at, 'T') && !Take(text, at, ' ')) return std::nullopt;
  if (!Digits(text, at, 2, hour) || !Take(text, at, ':') || !Digits(text, at, 2, minute)) return std::nullopt;
  double fraction = 0;
  if (Take(text, at, ':')) {
    if (!Digits(text, at, 2, second)) return std::nullopt;
    if (Take(text, at, '.')) {
      double unit = 0.1;
      const std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        fraction += (text[at++] - '0') * unit;
        unit /= 10;
      }
      if (at == from) return std::nullopt;
    }
  }
  int offset = 0;  // minutes east of UTC
  if (Take(text, at, 'Z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '+' ? 1 : -1;
    int oh = 0, om = 0;
    if (!Digits(text, at, 2, oh)) return std::nullopt;
    Take(text, at, ':');
    if (!Digits(text, at, 2, om) || oh > 14 || om > 59) return std::nullopt;
    offset = sign * (oh * 60 + om);
  }
  if (at != text.size()) return std::nullopt;
  // A second of 60 is accepted. Calendar validity, such as day 31 of a 30-day month, is checked by
  // date.ok().
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const double days = static_cast<double>(sys_days(date).time_since_epoch().count());
  // The offset is subtracted to reach UTC; for example, +03:00 gives offset 180, which takes 10
  // 800 s off.
  return days * 86400 + hour * 3600.0 + minute * 60.0 + second + fraction - offset * 60.0;
}

std::string IsoText(double seconds) {
  using namespace std::chrono;
  const auto centis = static_cast<long long>(std::llround(seconds * 100));
  // Works in centiseconds (8 640 000 a day) and floors the day so times before the epoch still get
  // an in-day value in [0, 8 640 000). For example, 90 061.234 s gives day 1 and in-day 366 123,
  // printed as 01:01:01.23.
  const sys_days day{days(static_cast<int>(std::floor(centis / 8640000.0)))};
  const long long inDay = centis - static_cast<long long>(day.time_since_epoch().count()) * 8640000;
  const year_month_day date(day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), inDay / 360000,
                inDay / 6000 % 60, inDay / 100 % 60, inDay % 100);
  return text;
}

std::optional<double> DecimalOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format rejects exponents, and the end check rejects trailing text.
  const auto r = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string Metres(double value) {
  // Whole centimetres first, so that -0.001 is "0.00" and never "-0.00".
  const long long cm = std::llround(value * 100);
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", cm < 0 ? "-" : "", std::llabs(cm) / 100, std::llabs(cm) % 100);
  return text;
}

std::string LevelText(double metres) {
  std::string text = Metres(metres);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string Utf8(const char* library) { return cp1251::ToUtf8(library ? library : ""); }

std::string Library(const std::string& utf8) {
  try {
    return cp1251::FromUtf8(utf8);
  } catch (const cp1251::EncodeError& e) {
    throw Failure("the map cannot hold the text «" + utf8 + "»: " + e.what());
  }
}

void ForEachOfKind(HMAP map, int code, const std::function<void(int32_t, HOBJ)>& visit) {
  // The first call only counts the keys. The second fills the buffer, and its result is clamped to
  // the buffer's size and to at least zero.
  std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeysOfCode(map, map, code, nullptr, 0))));
  keys.resize(static_cast<std::size_t>(std::clamp(
      mapGetObjectKeysOfCode(map, map, code, keys.data(), static_cast<int>(keys.size())), 0, static_cast<int>(keys.size()))));
  for (const int32_t key : keys) {
    const Held held(mapReadObjectByKey(map, map, key));
    if (held.get()) visit(key, held.get());
  }
}

// Only point objects are read. Those without a readable time count as untimed, and those without a
// readable depth or plane point count as noDepth. Datum names get indices in the order they are
// first met.
SoundingSet ReadSoundings(HMAP map) {
  const Codes codes = Codes::Of(map);
  if (!codes.depth || !codes.time)
    throw Failure("the map's classifier has no semantic DEPTH or TIME to read the soundings by");
  SoundingSet set;
  std::map<std::string, uint16_t> datums;  // code page 1251 name -> index
  ForEachOfKind(map, kSoundingCode, [&](int32_t key, HOBJ obj) {
    if (mapObjectLocal(obj) != LOCAL_MARK) return;
    const std::optional<double> time = IsoSeconds(mapSemanticValue(obj, codes.time));
    if (!time) {
      ++set.untimed;
      return;
    }
    Sounding s;
    s.key = key;
    s.time = *time;
    const std::optional<double> depth = DecimalOf(mapSemanticValue(obj, codes.depth));
    if (!depth || !mapGetPlanePoint(obj, 1, 0, &s.x, &s.y)) {
      ++set.noDepth;
      return;
    }
    s.depth = *depth;
    const std::string datum = codes.datum ? mapSemanticValue(obj, codes.datum) : "";
    const auto [it, added] = datums.try_emplace(datum, static_cast<uint16_t>(datums.size()));
    if (added) {
      if (datums.size() > 65535) throw Failure("the soundings name more datums than can be told apart");
      set.datums.push_back(Utf8(datum.c_str()));
    }
    s.datum = it->second;
    set.soundings.push_back(s);
  });
  // The sort is stable, so soundings with equal times keep the order in which they were visited.
  std::stable_sort(set.soundings.begin(), set.soundings.end(),
                   [](const Sounding& a, const Sounding& b) { return a.time < b.time; });
  return set;
}

SoundingSet::AtOneDatum SoundingSet::OneDatum() const {
  AtOneDatum one;
  std::vector<long long> count(datums.size());
  for (const Sounding& s : soundings) ++count[s.datum];
  // The reduced datum with the most soundings; the measuring level only
  // when nothing was reduced.
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < datums.size(); ++i) {
    if (count[i] == 0) continue;
    const bool surface = datums[i] == kSurfaceLevel || datums[i].empty();
    const bool chosenSurface = chosen && (datums[*chosen] == kSurfaceLevel || datums[*chosen].empty());
    // A reduced datum beats the measuring level whatever the counts, and among equals the larger
    // count wins, with the first kept on a tie. For example, measuring level 500, A 300 and B 100
    // chooses A.
    if (!chosen || (chosenSurface && !surface) || (chosenSurface == surface && count[i] > count[*chosen])) chosen = i;
  }
  if (!chosen) return one;
  one.datum = datums[*chosen];
  for (const Sounding& s : soundings) {
    if (s.datum == *chosen)
      one.soundings.push_back(s);
    else
      ++one.otherDatum;
  }
  for (std::size_t i = 0; i < datums.size(); ++i)
    if (i != *chosen && count[i] > 0) one.otherDatums.push_back(datums[i].empty() ? "(без уровня)" : datums[i]);
  return one;
}

std::vector<int32_t> KeysOfKinds(HMAP map, std::initializer_list<int> codes, int semantic) {
  std::vector<int32_t> found;
  for (const int code : codes)
    ForEachOfKind(map, code, [&](int32_t key, HOBJ obj) {
      // With a semantic given, objects whose value is empty are not collected.
      if (!semantic || *mapSemanticValue(obj, semantic) != '\0') found.push_back(key);
    });
  std::sort(found.begin(), found.end());
  return found;
}

Batch::Batch(HMAP map) : map_(map) {
  if (!mapBeginSiteBatch(map_, map_)) throw Failure("the map refuses to be written");
}

Batch::~Batch() {
  if (open_) mapRollbackSiteBatch(map_, map_);
}

void Batch::Commit() {
  // open_ is cleared before committing, so the destructor never rolls back after a commit attempt.
  open_ = false;
  if (!mapCommitSiteBatch(map_, map_)) throw Failure("the map refused what was written; it is as it was");
}

void StoreObject(HOBJ object, const std::string& what) {
  if (!mapCommitWithPlace(object)) throw Failure("the map refused " + what + "; it is as it was");
}

// Stops at the first refusal; the open batch's rollback undoes any earlier deletions.
void DeleteObjects(HMAP map, const std::vector<int32_t>& keys) {
  for (const int32_t key : keys) {
    const Held held(mapReadObjectByKey(map, map, key));
    if (!held.get() || !mapDeleteObject(held.get())) throw Failure("the map refused a deletion; it is as it was");
  }
}

}  // namespace processing
