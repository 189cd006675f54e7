#include "mapsoundings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "depth.h"
#include "geodesy.h"
#include "ggareader.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "rawrecord.h"
#include "utctime.h"

namespace mapcli {

DepthPlace PlaceDepth(const std::vector<TimedPosition>& positions, int64_t ms) {
  const auto after = std::lower_bound(positions.begin(), positions.end(), ms,
                                      [](const TimedPosition& p, int64_t t) { return p.ms < t; });
  if (after != positions.end() && after->ms == ms) return {DepthPlace::Kind::Placed, after->x, after->y};
  if (after == positions.begin()) return {DepthPlace::Kind::BeforeFirst};
  if (after == positions.end()) return {DepthPlace::Kind::AfterLast};
  const TimedPosition& a = *(after - 1);
  const TimedPosition& b = *after;
  if (b.ms - a.ms > kMaxPositionGapMs) return {DepthPlace::Kind::Gap};
  const double f = static_cast<double>(ms - a.ms) / static_cast<double>(b.ms - a.ms);
  return {DepthPlace::Kind::Placed, a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

namespace {

constexpr int kSoundingCode = 22100000;
constexpr const char* kSurfaceDatum = "мгновенный уровень";

struct TimedDepth {
  int64_t ms;  // receive time less the latency
  TSurfaceDepth depth;
};

// What the records held, and what became of it.
struct Counts {
  long long lines = 0, positions = 0, depths = 0;
  long long brokenTag = 0, untagged = 0, tooLong = 0, badChecksum = 0, noDepth = 0;
  long long beforeFirst = 0, afterLast = 0, gap = 0, tooClose = 0, written = 0;
};

double NumberOption(const Args& a, const char* name, double fallback, double low, double high, const char* what) {
  if (!a.Has(name)) return fallback;
  const std::string text = a.Get(name, "");
  const double value = Number<double>(text, what);
  if (!(value >= low && value <= high))
    throw Failure(std::string(what) + " must lie between " + FormatDepth(low) + " and " + FormatDepth(high) + ": " + text);
  return value;
}

// Reads the raw records: positions (plane) and depths by receive time.
class RecordReader {
 public:
  RecordReader(double draft, int64_t latencyMs) : draft_(draft), latencyMs_(latencyMs) {}

  void Read(const std::vector<std::string>& files) {
    long long total = 0;
    std::vector<int> fds;
    for (const std::string& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        for (int open : fds) ::close(open);
        throw Failure("cannot read " + file + ": " + std::strerror(errno));
      }
      struct stat st {};
      if (::fstat(fd, &st) == 0) total += st.st_size;
      fds.push_back(fd);
    }
    Progress progress("reading", total / 1024, "kB");
    long long before = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      TRawLineReader lines(fds[i]);
      std::string_view line;
      for (;;) {
        const TRawLineReader::Result r = lines.Next(line);
        if (r == TRawLineReader::Result::End) break;
        if (r == TRawLineReader::Result::Error) {
          for (int fd : fds) ::close(fd);
          throw Failure("cannot read " + files[i] + ": " + std::strerror(lines.Errno()));
        }
        ++counts.lines;
        if (r == TRawLineReader::Result::TooLong) {
          ++counts.tooLong;
        } else {
          Take(line);
        }
        if ((counts.lines & 0xFFF) == 0) progress.Step((before + static_cast<long long>(lines.BytesRead())) / 1024);
      }
      before += static_cast<long long>(lines.BytesRead());
      ::close(fds[i]);
    }
    std::stable_sort(positions.begin(), positions.end(),
                     [](const TimedPosition& a, const TimedPosition& b) { return a.ms < b.ms; });
    std::stable_sort(depths.begin(), depths.end(), [](const TimedDepth& a, const TimedDepth& b) { return a.ms < b.ms; });
  }

  std::vector<TimedPosition> positions;
  std::vector<TimedDepth> depths;
  Counts counts;

 private:
  void Take(std::string_view text) {
    const TRawLine line = ParseRawLine(text);
    if (line.kind == TRawLine::Kind::BrokenTag) {
      ++counts.brokenTag;
      return;
    }
    if (line.kind == TRawLine::Kind::Untagged) {
      ++counts.untagged;  // no receive time: nothing to place it by
      return;
    }
    const std::string_view sentence = line.sentence;
    if (sentence.empty() || sentence.front() != '$') {
      ++counts.brokenTag;  // a tag block before no sentence
      return;
    }
    if (!ChecksumMatches(sentence)) {
      ++counts.badChecksum;
      return;
    }
    buffer_.assign(sentence);
    buffer_ += "\r\n";
    for (const TGgaReport& report : ReaderOf(line.source).Append(buffer_)) {
      switch (report.kind) {
        case TGgaReport::Kind::Position:
          if (const std::optional<PlanePoint> p = Convert(report.latitudeText, report.longitudeText)) {
            positions.push_back({line.timeMs, p->x, p->y});
            ++counts.positions;
          }
          break;
        case TGgaReport::Kind::Depth:
          depths.push_back({line.timeMs - latencyMs_, DepthBelowSurface(report.depth, draft_)});
          ++counts.depths;
          break;
        case TGgaReport::Kind::NoDepth:
          ++counts.noDepth;
          break;
        default:
          break;
      }
    }
  }

  // The reader of a port's stream. Ports take turns in runs of lines, so the
  // last one asked for is remembered.
  TGgaReader& ReaderOf(std::string_view source) {
    if (lastReader_ && source == lastSource_) return *lastReader_;
    auto reader = readers_.find(source);
    if (reader == readers_.end()) reader = readers_.emplace(std::string(source), TGgaReader()).first;
    lastSource_ = reader->first;
    lastReader_ = &reader->second;
    return *lastReader_;
  }

  struct PlanePoint {
    double x, y;
  };

  // Plane coordinates of position texts; nothing outside the geodesy's
  // domain. A vessel lying still or moving slowly sends the same texts for
  // many seconds: they are converted once.
  std::optional<PlanePoint> Convert(const std::string& latitude, const std::string& longitude) {
    if (latitude == lastLatitude_ && longitude == lastLongitude_) return lastPoint_;
    lastLatitude_ = latitude;
    lastLongitude_ = longitude;
    try {
      geodesy_.ConvertTexts(latitude, longitude);
      lastPoint_ = PlanePoint{geodesy_.GaussX, geodesy_.GaussY};
    } catch (const std::exception&) {
      lastPoint_.reset();
    }
    return lastPoint_;
  }

  double draft_;
  int64_t latencyMs_;
  std::map<std::string, TGgaReader, std::less<>> readers_;  // by port: each its own stream
  std::string_view lastSource_;  // a key of readers_ (map keys stay put)
  TGgaReader* lastReader_ = nullptr;
  TGeodesy geodesy_;
  std::string lastLatitude_, lastLongitude_;
  std::optional<PlanePoint> lastPoint_;
  std::string buffer_;
};

int Code(HRSC rsc, const char* key) {
  for (int n = 1; rsc && n <= mapGetRscSemanticCount(rsc); ++n) {
    const int code = mapGetRscSemanticCodeByNumber(rsc, n);
    if (FromLibrary(mapGetRscSemanticKey(rsc, code)) == key) return code;
  }
  return 0;
}

void PrintCounts(const Counts& c, const std::string& map, double every) {
  std::printf("read %lld lines: %lld positions, %lld depths\n", c.lines, c.positions, c.depths);
  std::printf("written %lld soundings to %s\n", c.written, map.c_str());
  std::printf("not placed, before the first position: %lld\n", c.beforeFirst);
  std::printf("not placed, after the last position: %lld\n", c.afterLast);
  std::printf("not placed, between positions more than 2 s apart: %lld\n", c.gap);
  std::printf("left out, closer than %s m to the last sounding: %lld\n", FormatDepth(every).c_str(), c.tooClose);
  std::printf("no depth in the sentence (empty, not a number, negative, over 12000 m): %lld\n", c.noDepth);
  std::printf("skipped, broken tag block: %lld\n", c.brokenTag);
  std::printf("skipped, no tag block: %lld\n", c.untagged);
  std::printf("skipped, line too long: %lld\n", c.tooLong);
  std::printf("skipped, bad checksum: %lld\n", c.badChecksum);
}

}  // namespace

int Soundings(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--draft", "--latency", "--every", "--code"});
  if (a.words.size() < 2) throw Failure(Usage("soundings"));
  const std::vector<std::string> records(a.words.begin(), a.words.end() - 1);
  const std::string& mapFile = a.words.back();
  std::optional<double> draft = 0.0;
  if (a.Has("--draft")) {
    draft = ParseDraft(a.Get("--draft", ""));
    if (!draft)
      throw Failure("the transducer's draft must be metres from " + FormatDepth(kMinDraft) + " to " +
                    FormatDepth(kMaxDraft) + ": " + a.Get("--draft", ""));
  }
  const double latency = NumberOption(a, "--latency", 0, -60, 60, "latency (seconds)");
  const int code = a.Has("--code") ? Number<int>(a.Get("--code", ""), "code") : kSoundingCode;

  const Document doc(mapFile);
  const HMAP map = doc.Handle();
  const HRSC rsc = mapGetRscIdent(map, map);
  if (!rsc || mapGetRscObjectExcodeIncode(rsc, code, LOCAL_MARK) == 0)
    throw Failure("the map's classifier has no point kind with the code " + std::to_string(code));
  const int depthCode = Code(rsc, "DEPTH");
  if (!depthCode) throw Failure("the map's classifier has no semantic DEPTH");
  const int draftCode = Code(rsc, "DRAFT"), datumCode = Code(rsc, "VDATUM"), timeCode = Code(rsc, "TIME");
  const double every =
      NumberOption(a, "--every", SoundingSpacing(mapGetMapScale(map)), 0, 1e6, "spacing (metres)");

  RecordReader reader(*draft, std::llround(latency * 1000));
  reader.Read(records);
  Counts& counts = reader.counts;

  const std::string surfaceDatum = ToLibrary(kSurfaceDatum);
  MapBatch batch(map);
  Progress progress("writing", static_cast<long long>(reader.depths.size()), "depths");
  std::optional<std::pair<double, double>> last;
  long long done = 0;
  for (const TimedDepth& d : reader.depths) {
    progress.Step(done++);
    const DepthPlace place = PlaceDepth(reader.positions, d.ms);
    switch (place.kind) {
      case DepthPlace::Kind::BeforeFirst: ++counts.beforeFirst; continue;
      case DepthPlace::Kind::AfterLast: ++counts.afterLast; continue;
      case DepthPlace::Kind::Gap: ++counts.gap; continue;
      case DepthPlace::Kind::Placed: break;
    }
    if (last && std::hypot(place.x - last->first, place.y - last->second) < every) {
      ++counts.tooClose;
      continue;
    }
    const HeldObject held(mapCreateObject(map, 1, kObjectKind, 0));
    const HOBJ obj = held.Handle();
    if (!obj) Fail("cannot create an object in " + mapFile);
    mapRegisterObject(obj, code, LOCAL_MARK);
    bool ok = mapAppendPointPlane(obj, place.x, place.y, 0) > 0;
    ok = ok && mapAppendSemantic(obj, depthCode, FormatDepth(d.depth.depth).c_str()) == 1;
    if (draftCode && d.depth.draft) ok = ok && mapAppendSemantic(obj, draftCode, FormatDepth(*d.depth.draft).c_str()) == 1;
    if (datumCode) ok = ok && mapAppendSemantic(obj, datumCode, surfaceDatum.c_str()) == 1;
    if (timeCode)
      ok = ok && mapAppendSemantic(obj, timeCode, FormatUtc(TUtcInstant(std::chrono::milliseconds(d.ms))).c_str()) == 1;
    ok = ok && mapSetObjectBotScale(obj, 1) == 1;
    if (!ok || !mapCommitWithPlace(obj)) Fail("cannot store a sounding in " + mapFile);
    last = {place.x, place.y};
    ++counts.written;
  }
  batch.Commit("cannot store the soundings in the map");
  PrintCounts(counts, mapFile, every);
  return 0;
}

}  // namespace mapcli
