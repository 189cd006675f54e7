// lotvel-map soundings: soundings rebuilt from raw records. The records'
// lines are read in the order they were received, each port through a
// reader of its own, and positions and depths are paired exactly as the
// survey's recording pairs them (pairing.h): each depth placed at its
// measured time (its receive time less the sounder's latency) between the
// positions around it, in the map's zone, thinned to the spacing. A
// sounding carries the receiver's time there (the date from RMC or ZDA,
// else the one nearest the receive time) and the record it came from, so a
// second run replaces what the first one wrote instead of doubling it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "depth.h"
#include "geodesy.h"
#include "ggareader.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "pairing.h"
#include "rawrecord.h"
#include "surveytime.h"
#include "utctime.h"

namespace mapcli {
namespace {

constexpr int kSoundingCode = 22100000;
constexpr const char* kSurfaceDatum = "мгновенный уровень";

// What the records held, and what became of it.
struct Counts {
  long long lines = 0, positions = 0, depths = 0;
  long long brokenTag = 0, untagged = 0, notSentence = 0, tooLong = 0, badChecksum = 0, noChecksum = 0, noDepth = 0;
  long long outsideZone = 0, beforeFirst = 0, afterLast = 0, gap = 0, tooClose = 0, written = 0, replaced = 0;
};

// A sounding rebuilt: where, how deep, the receiver's time there, and the
// record it came from.
struct Rebuilt {
  TPlacedDepth placed;
  std::size_t record;
};

double NumberOption(const Args& a, const char* name, double fallback, double low, double high, const char* what) {
  if (!a.Has(name)) return fallback;
  const std::string text = a.Get(name, "");
  const double value = Number<double>(text, what);
  if (!(value >= low && value <= high))
    throw Failure(std::string(what) + " must lie between " + FormatDepth(low) + " and " + FormatDepth(high) + ": " + text);
  return value;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the raw records line by line, in the order the lines were
// received, and pairs positions and depths as the recording does.
class RecordReader {
 public:
  RecordReader(double draft, int64_t latencyMs, int zone, double spacing)
      : pairing_(draft, latencyMs), spacing_(spacing), zone_(zone) {}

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
      record_ = i;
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
    // A depth that came with the last position, after it, lies there.
    Keep(pairing_.PlaceWaiting());
    for (const auto& [port, reader] : readers_) {
      counts.badChecksum += static_cast<long long>(reader.BadChecksums());
      counts.noChecksum += static_cast<long long>(reader.WithoutChecksum());
    }
    counts.beforeFirst = pairing_.BeforeFirst();
    counts.gap = pairing_.InGap();
    counts.afterLast = static_cast<long long>(pairing_.Waiting());
  }

  std::vector<Rebuilt> soundings;
  Counts counts;
  // The records' first receive times (their names in the soundings), and
  // the span of the receiver's times of the positions read.
  std::vector<std::optional<int64_t>> firstLine;
  std::optional<TUtcInstant> first, last;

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
    if (firstLine.size() <= record_) firstLine.resize(record_ + 1);
    if (!firstLine[record_]) firstLine[record_] = line.timeMs;
    // A sound tag before something that is no sentence: line noise, a wrong
    // speed, a device that is no receiver.
    if (line.sentence.empty() || line.sentence.front() != '$') {
      ++counts.notSentence;
      return;
    }
    buffer_.assign(line.sentence);
    buffer_ += "\r\n";
    const TRawClock::time_point at{std::chrono::milliseconds(line.timeMs)};
    for (const TGgaReport& report : ReaderOf(line.source).Append(buffer_)) {
      switch (report.kind) {
        case TGgaReport::Kind::Position: {
          ++counts.positions;
          const std::optional<TGaussPosition> p = Wgs84ToGaussKruger(report.latitude, report.longitude, zone_);
          if (!p) {
            ++counts.outsideZone;
            break;
          }
          const std::optional<TUtcInstant> utc = ReportInstant(report, at);
          if (utc) {
            if (!first || *utc < *first) first = utc;
            if (!last || *utc > *last) last = utc;
          }
          Keep(pairing_.Position({line.timeMs, p->x, p->y, utc}).placed);
          break;
        }
        case TGgaReport::Kind::Depth:
          pairing_.Depth(line.timeMs, report.depth);
          ++counts.depths;
          break;
        case TGgaReport::Kind::NoDepth:
          // The sounder lost the bottom: no older depth goes past it.
          pairing_.Depth(line.timeMs, std::nullopt);
          ++counts.noDepth;
          break;
        default:
          break;
      }
    }
  }

  // Depths placed on the track, kept as soundings the spacing apart.
  void Keep(const std::vector<TPlacedDepth>& placed) {
    for (const TPlacedDepth& d : placed) {
      if (spacing_.Take(d.x, d.y))
        soundings.push_back({d, record_});
      else
        ++counts.tooClose;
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

  TDepthPairing pairing_;
  TSoundingSpacing spacing_;
  int zone_;
  std::size_t record_ = 0;
  std::map<std::string, TGgaReader, std::less<>> readers_;  // by port: each its own stream
  std::string_view lastSource_;  // a key of readers_ (map keys stay put)
  TGgaReader* lastReader_ = nullptr;
  std::string buffer_;
};

int Code(HRSC rsc, const char* key) {
  for (int n = 1; rsc && n <= mapGetRscSemanticCount(rsc); ++n) {
    const int code = mapGetRscSemanticCodeByNumber(rsc, n);
    if (FromLibrary(mapGetRscSemanticKey(rsc, code)) == key) return code;
  }
  return 0;
}

// A record's name in the soundings made from it: its file's name and its
// first receive time, which tell it from another vessel's record of the
// same name.
std::string RecordName(const std::string& file, const std::optional<int64_t>& firstMs) {
  std::string name = BaseName(file);
  if (firstMs) name += " " + FormatUtc(TUtcInstant(std::chrono::milliseconds(*firstMs)));
  return name;
}

// The soundings already on the map: those a rebuild of these records made
// (to be replaced), and how many others lie within the records' time span.
struct OnTheMap {
  std::vector<int32_t> ours;
  long long othersInSpan = 0;
};

OnTheMap SoundingsOnTheMap(HMAP map, int code, int timeCode, int recordCode, const std::set<std::string>& names,
                           const std::optional<TUtcInstant>& first, const std::optional<TUtcInstant>& last) {
  OnTheMap found;
  std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, nullptr, 0))));
  keys.resize(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, keys.data(), static_cast<int>(keys.size())))));
  for (const int32_t key : keys) {
    const HeldObject held(mapReadObjectByKey(map, map, key));
    const HOBJ obj = held.Handle();
    if (!obj || mapObjectExcode(obj) != code || mapObjectLocal(obj) != LOCAL_MARK) continue;
    const std::string record = recordCode ? FromLibrary(mapSemanticValue(obj, recordCode)) : std::string();
    if (!record.empty()) {
      if (names.count(record)) found.ours.push_back(key);
      continue;  // another record's: another vessel's or another day's
    }
    const std::optional<SurveyTime> t = timeCode ? ParseSurveyTime(FromLibrary(mapSemanticValue(obj, timeCode)))
                                                 : std::nullopt;
    if (!t || !t->dated || !first || !last) continue;
    const double s = t->Seconds();
    const double from = std::chrono::duration<double>(first->time_since_epoch()).count();
    const double to = std::chrono::duration<double>(last->time_since_epoch()).count();
    if (s >= from - 1 && s <= to + 1) ++found.othersInSpan;
  }
  return found;
}

void PrintCounts(const Counts& c, const std::string& map, double every) {
  std::printf("read %lld lines: %lld positions, %lld depths\n", c.lines, c.positions, c.depths);
  std::printf("written %lld soundings to %s\n", c.written, map.c_str());
  std::printf("replaced, made before from the same records: %lld\n", c.replaced);
  std::printf("not placed, position outside the map's zone: %lld\n", c.outsideZone);
  std::printf("not placed, before the first position: %lld\n", c.beforeFirst);
  std::printf("not placed, after the last position: %lld\n", c.afterLast);
  std::printf("not placed, between positions more than 2 s apart: %lld\n", c.gap);
  std::printf("left out, closer than %s m to the last sounding: %lld\n", FormatDepth(every).c_str(), c.tooClose);
  std::printf("no depth in the sentence (empty, not a number, negative, over 12000 m): %lld\n", c.noDepth);
  std::printf("skipped, broken tag block: %lld\n", c.brokenTag);
  std::printf("skipped, no tag block: %lld\n", c.untagged);
  std::printf("skipped, no NMEA sentence after the tag block: %lld\n", c.notSentence);
  std::printf("skipped, line too long: %lld\n", c.tooLong);
  std::printf("skipped, bad checksum: %lld\n", c.badChecksum);
  std::printf("skipped, no checksum: %lld\n", c.noChecksum);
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
  const int recordCode = Code(rsc, "RECORD");
  const double every =
      NumberOption(a, "--every", SoundingSpacing(mapGetMapScale(map)), 0, 1e6, "spacing (metres)");

  // Positions go into the map's zone, as the recording puts them; a plain
  // plane takes each in its own.
  RecordReader reader(*draft, std::llround(latency * 1000), MapZone(map), every);
  reader.Read(records);
  Counts& counts = reader.counts;

  std::vector<std::string> names;
  for (std::size_t i = 0; i < records.size(); ++i)
    names.push_back(RecordName(records[i], i < reader.firstLine.size() ? reader.firstLine[i] : std::nullopt));
  std::vector<std::string> stored;  // the names as the map holds them
  for (const std::string& name : names) stored.push_back(ToLibrary(name));
  const OnTheMap there = SoundingsOnTheMap(map, code, timeCode, recordCode,
                                           std::set<std::string>(names.begin(), names.end()), reader.first, reader.last);
  // The same depths twice would read as twice the survey.
  if (there.othersInSpan > 0)
    throw Failure("the map already holds " + std::to_string(there.othersInSpan) +
                  " soundings of its own between " + FormatUtc(*reader.first) + " and " + FormatUtc(*reader.last) +
                  " (recorded live, or written without their record's name): rebuilding would double them; "
                  "rebuild onto another map");
  if (!recordCode && !there.ours.empty())
    throw Failure("the map's classifier has no semantic RECORD to tell rebuilt soundings by");

  const std::string surfaceDatum = ToLibrary(kSurfaceDatum);
  MapBatch batch(map);
  for (const int32_t key : there.ours) {
    const HeldObject held(mapReadObjectByKey(map, map, key));
    if (!held.Handle() || !mapDeleteObject(held.Handle())) Fail("cannot replace the soundings of " + mapFile);
    ++counts.replaced;
  }
  Progress progress("writing", static_cast<long long>(reader.soundings.size()), "soundings");
  long long done = 0;
  for (const Rebuilt& s : reader.soundings) {
    progress.Step(done++);
    const TPlacedDepth& d = s.placed;
    const HeldObject held(mapCreateObject(map, 1, kObjectKind, 0));
    const HOBJ obj = held.Handle();
    if (!obj) Fail("cannot create an object in " + mapFile);
    mapRegisterObject(obj, code, LOCAL_MARK);
    bool ok = mapAppendPointPlane(obj, d.x, d.y, 0) > 0;
    ok = ok && mapAppendSemantic(obj, depthCode, FormatDepth(d.depth.depth).c_str()) == 1;
    if (draftCode && d.depth.draft) ok = ok && mapAppendSemantic(obj, draftCode, FormatDepth(*d.depth.draft).c_str()) == 1;
    if (datumCode) ok = ok && mapAppendSemantic(obj, datumCode, surfaceDatum.c_str()) == 1;
    if (timeCode && d.utc) ok = ok && mapAppendSemantic(obj, timeCode, FormatUtc(*d.utc).c_str()) == 1;
    if (recordCode) ok = ok && mapAppendSemantic(obj, recordCode, stored[s.record].c_str()) == 1;
    ok = ok && mapSetObjectBotScale(obj, 1) == 1;
    if (!ok || !mapCommitWithPlace(obj)) Fail("cannot store a sounding in " + mapFile);
    ++counts.written;
  }
  batch.Commit("cannot store the soundings in the map");
  PrintCounts(counts, mapFile, every);
  return 0;
}

}  // namespace mapcli
