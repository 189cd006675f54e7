// The survey's soundings as the processing steps take them from a map:
// every sounding a survey recorded or rebuilt (a point of the kind
// «Отметка глубины» with its receiver time), where it lies, its depth and
// the datum that depth is counted from. Chart soundings brought in from
// elsewhere carry no survey time and are left alone by every step.
//
// Everything goes through the GIS library's C entry points, so that the
// program works on the map it has open and lotvel-map on a map file alike.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "heldobject.h"
#include "zuvedoza.h"

namespace processing {

// A step that cannot be done: the message says why (UTF-8). Nothing was
// written to the map.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Kinds of plan501.rsc the steps read and write.
inline constexpr int kSoundingCode = 22100000;
inline constexpr int kIsobathCode = 22200000;
inline constexpr int kCrossingCode = 13230000;
inline constexpr int kFailedCrossingCode = 13240000;

// The level a survey measures its depths from, and the datum a reduction
// goes to unless told another.
inline constexpr const char* kSurfaceLevel = "мгновенный уровень";
inline constexpr const char* kDefaultDatum = "наинизший теоретический уровень";

// The semantic codes of the map's classifier, found by key; 0 where the
// classifier lacks one.
struct Codes {
  int depth = 0, measured = 0, level = 0, datum = 0, time = 0;
  int timeSecond = 0, depthFirst = 0, depthSecond = 0, difference = 0, allowed = 0, order = 0, surface = 0;
  static Codes Of(HMAP map);
};

// Seconds since 1970-01-01T00:00:00Z of an ISO 8601 time: a date, "T" or a
// space, hours and minutes, seconds with any decimals optional, then "Z",
// an offset (+03:00, -0530) or nothing (UTC). nullopt for anything else.
// Read the same whatever the process's locale.
std::optional<double> IsoSeconds(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS.ssZ", as the survey writes its times.
std::string IsoText(double seconds);
// A decimal number, the whole text ("9.93", "-0.4"); nullopt otherwise.
// Locale-independent.
std::optional<double> DecimalOf(std::string_view text);
// Metres with two decimals ("9.30", "-0.45").
std::string Metres(double value);
// Metres as short as the centimetre allows: an isobath's level, a cell
// size ("5", "2.5", "-1", "0.25").
std::string LevelText(double metres);

// One of the survey's soundings.
struct Sounding {
  int32_t key = 0;
  double x = 0, y = 0;  // plane metres, X north, Y east
  double depth = 0;     // DEPTH: below the datum's level
  double time = 0;      // the receiver's time there, IsoSeconds
  uint16_t datum = 0;   // index into SoundingSet::datums
};

struct SoundingSet {
  std::vector<Sounding> soundings;  // in time order (equal times by key)
  std::vector<std::string> datums;  // the datums' names (UTF-8; "" for none given)
  long long untimed = 0;            // soundings without a survey time: not the survey's
  long long noDepth = 0;            // the survey's soundings without a depth that reads as a number

  // The datum the survey's depths are counted from: the datum they were
  // reduced to when any were, else the level they were measured from.
  // Soundings at any other datum would mix two zero levels, and are left
  // out of surfaces and comparisons (counted in `otherDatum`).
  struct AtOneDatum {
    std::string datum;
    std::vector<Sounding> soundings;
    long long otherDatum = 0;
    std::vector<std::string> otherDatums;  // their names
  };
  AtOneDatum OneDatum() const;
};

// Reads the survey's soundings of the map's own site. Throws Failure when
// the map's classifier has no depth or time to read them by.
SoundingSet ReadSoundings(HMAP map);

// Each committed object of kind `code` of the map's own site, in key
// order (the handle is the library's until the visit returns).
void ForEachOfKind(HMAP map, int code, const std::function<void(int32_t key, HOBJ object)>& visit);
// The keys of the objects of the map's own site of these kinds (any
// localization) that carry `semantic` (0: any), for a step that replaces
// what it made before.
std::vector<int32_t> KeysOfKinds(HMAP map, std::initializer_list<int> codes, int semantic = 0);

// One batch of the map's own site: everything written through it lands
// together on Commit, or not at all.
class Batch {
 public:
  explicit Batch(HMAP map);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  void Commit();

 private:
  HMAP map_;
  bool open_ = true;
};

// An object handle of the library, released on every path.
using Held = THeldObject;

// Text of the library (code page 1251) to and from UTF-8.
std::string Utf8(const char* library);
std::string Library(const std::string& utf8);

// Commits an object within the open batch; throws Failure naming `what`
// with the library's reason when it is refused.
void StoreObject(HOBJ object, const std::string& what);
// Deletes the committed objects of these keys (within the open batch).
void DeleteObjects(HMAP map, const std::vector<int32_t>& keys);

}  // namespace processing
