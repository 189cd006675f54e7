// What every lotvel-map command shares: failures as one line, the library's
// code page at the boundary, options, and the one open document.
#pragma once

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <stdexcept>

#include "zuvedoza.h"

namespace mapcli {

// A failure of a command: printed as one line, exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 (the terminal, GDAL) to and from code page 1251 (the library).
// ToLibrary throws Failure for text the code page cannot hold.
std::string ToLibrary(const std::string& utf8);
std::string FromLibrary(const char* cp);

// Routes the library's messages into the next failure's text.
void CatchLibraryMessages();
// Throws Failure with `what`, followed by the library's last message if it
// said one.
[[noreturn]] void Fail(const std::string& what);

template <class T>
T Number(const std::string& text, const char* what) {
  T value{};
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end || text.empty()) throw Failure(std::string("bad ") + what + ": " + text);
  return value;
}

// "A,B,C,D": four numbers (a frame, an area) in plane metres; throws
// Failure naming `what` and the form expected.
std::array<double, 4> FourNumbers(const std::string& text, const std::string& what);

// Options of the form --name value, flags of the form --name, then the
// remaining positional words. An option may be given more than once.
struct Args {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> words;

  Args(int argc, char** argv, int from, const std::vector<std::string>& known,
       const std::vector<std::string>& flags = {});
  // The last value given, or the fallback.
  std::string Get(const std::string& name, const std::string& fallback) const;
  // Every value given, in order.
  std::vector<std::string> All(const std::string& name) const;
  bool Has(const std::string& name) const;
};

// The one open document of a command, closed on every path.
class Document {
 public:
  explicit Document(const std::string& file);
  ~Document() { mapCloseData(map_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  HMAP Handle() const { return map_; }

 private:
  HMAP map_;
};

// The metric kind objects are created with, as the survey recorder does.
constexpr int kObjectKind = 0x7FFD7FFD;

// An object handle of the library, released on every path.
class HeldObject {
 public:
  explicit HeldObject(HOBJ object) : object_(object) {}
  ~HeldObject() { mapFreeObject(object_); }
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;
  HOBJ Handle() const { return object_; }

 private:
  HOBJ object_;
};

// Progress of a long command on the terminal, when standard error is one:
// "LABEL [#####.....] done/total", or "LABEL: done UNIT" without a total.
class Progress {
 public:
  Progress(const char* label, long long total, const char* unit);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Step(long long done);

 private:
  const char* label_;
  long long total_;
  const char* unit_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

// A batch of the map's own site: its changes land together on Commit, or
// not at all (rolled back on every other path).
class MapBatch {
 public:
  explicit MapBatch(HMAP map);
  ~MapBatch();
  MapBatch(const MapBatch&) = delete;
  MapBatch& operator=(const MapBatch&) = delete;
  // Fails with `what` when the map refuses the batch.
  void Commit(const std::string& what);

 private:
  HMAP map_;
  bool open_ = true;
};

// The Gauss-Krueger zone of a vector map of SK-42, 0 for a plain plane map.
int MapZone(HMAP map);

// The folder of the running program, with a trailing slash.
std::string ProgramFolder();

}  // namespace mapcli
