/*
 * Holds what every command shares. It converts text between UTF-8 and code page 1251, parses
 * options and numbers, and builds failure text. It also owns handles, draws progress on the
 * terminal and finds the program's folder. CatchLibraryMessages installs TakeMessage, which stores
 * the library's latest message, and Fail appends that message to the Failure it throws. MapBatch
 * wraps a site batch: starting it in the constructor, committing on Commit and rolling back from
 * the destructor otherwise.
 */
#include "mapcli.h"

#include "gausszone.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "cp1251.h"

namespace mapcli {
namespace {

// The library's message of the failing call, if it said one.
std::string lastMessage;
// Keeps only the most recent message; nothing here clears it.
void TakeMessage(const char* text, void*) { lastMessage = FromLibrary(text); }

}  // namespace

// The library stores what it is given: a text code page 1251 cannot hold is
// refused rather than written with stand-ins.
std::string ToLibrary(const std::string& utf8) {
  try {
    return cp1251::FromUtf8(utf8);
  } catch (const cp1251::EncodeError& e) {
    throw Failure("text cannot be written in code page 1251: " + utf8 + " (" + e.what() + ")");
  }
}

std::string FromLibrary(const char* cp) { return cp1251::ToUtf8(cp ? cp : ""); }

void CatchLibraryMessages() { mapSetMessageHandler(&TakeMessage, nullptr); }

MapBatch::MapBatch(HMAP map) : map_(map) {
  if (!mapBeginSiteBatch(map_, map_)) Fail("cannot start writing to the map");
}

MapBatch::~MapBatch() {
  if (open_) mapRollbackSiteBatch(map_, map_);
}

void MapBatch::Commit(const std::string& what) {
  // Cleared before the commit call, so a refused commit is not rolled back again by the
  // destructor.
  open_ = false;
  if (!mapCommitSiteBatch(map_, map_)) Fail(what);
}

void Fail(const std::string& what) { throw Failure(lastMessage.empty() ? what : what + ": " + lastMessage); }

std::array<double, 4> FourNumbers(const std::string& text, const std::string& what) {
  std::array<double, 4> v{};
  std::size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three numbers end at a comma, and the fourth takes the rest. "1,2,3,4,5" leaves
    // "4,5", which Number refuses.
    const std::size_t comma = i < 3 ? text.find(',', from) : text.size();
    if (comma == std::string::npos) throw Failure(what + " must be X1,Y1,X2,Y2 in plane metres: " + text);
    v[i] = Number<double>(text.substr(from, comma - from), what.c_str());
    from = comma + 1;
  }
  return v;
}

Args::Args(int argc, char** argv, int from, const std::vector<std::string>& known,
           const std::vector<std::string>& flags) {
  for (int i = from; i < argc; ++i) {
    const std::string a = argv[i];
    // "--5" and "--.5" are numbers with a sign slip, not options.
    if (a.rfind("--", 0) == 0 && a.size() > 2 && !(std::isdigit(static_cast<unsigned char>(a[2])) || a[2] == '.')) {
      if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        // A flag takes no value; Has sees it, and Get returns "yes".
        options.emplace_back(a, "yes");
        continue;
      }
      bool ok = false;
      for (const auto& k : known) ok = ok || k == a;
      if (!ok) throw Failure("unknown option " + a);
      if (i + 1 >= argc) throw Failure("option " + a + " needs a value");
      // The next argument is always taken as the value, even when it begins with "--".
      options.emplace_back(a, argv[++i]);
    } else {
      words.push_back(a);
    }
  }
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
  std::string v = fallback;
  // Every match overwrites v, so the last one given wins.
  for (const auto& [k, value] : options)
    if (k == name) v = value;
  return v;
}

std::vector<std::string> Args::All(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [k, value] : options)
    if (k == name) values.push_back(value);
  return values;
}

bool Args::Has(const std::string& name) const {
  for (const auto& o : options)
    if (o.first == name) return true;
  return false;
}

Document::Document(const std::string& file) : map_(mapOpenData(ToLibrary(file).c_str(), 0)) {
  if (!map_) Fail("cannot open " + file);
}

Progress::Progress(const char* label, long long total, const char* unit)
    : label_(label), total_(total), unit_(unit), shown_(::isatty(2) == 1) {}

Progress::~Progress() {
  // Returns the cursor to the start of the line and erases it, so later output starts clean.
  if (shown_ && drawn_) std::fprintf(stderr, "\r\033[K");
}

void Progress::Step(long long done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws; after that, calls within 200 ms of the last drawing are skipped.
  if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  drawn_ = true;
  if (total_ > 0) {
    // For example, done 50 of total 200 fills 50 * 30 / 200 = 7 of 30 cells. std::min keeps the
    // bar full when done exceeds total.
    const int width = 30, filled = static_cast<int>(std::min<long long>(width, done * width / total_));
    std::fprintf(stderr, "\r%s [%s%s] %lld/%lld %s", label_, std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total_, unit_);
  } else {
    std::fprintf(stderr, "\r%s: %lld %s", label_, done, unit_);
  }
  std::fflush(stderr);
}

int MapZone(HMAP map) {
  // A map without geodetic support is a plain plane map and has no zone.
  if (!mapIsGeoSupported(map)) return 0;
  if (const int zone = GaussKrugerZone(map)) return zone;
  throw Failure("the map's coordinate system is not a Gauss-Kruger zone of SK-42");
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink does not terminate the path, so n is used as its length. A failure falls back to
  // "./".
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace mapcli
