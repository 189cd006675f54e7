// Helpers of the engine's tests: temporary folders, records, code page
// conversion and captured library messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cp1251.h"
#include "zuvedoza.h"

namespace testkit {

inline std::string Cp(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
inline std::string Utf(const std::string& cp) { return cp1251::ToUtf8(cp); }

inline std::string Rsc() { return std::string(LOTVEL_BIN_DIR) + "/plan501.rsc"; }

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/lotvel-gis-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void Copy(char* field, std::size_t size, const std::string& utf8) {
  const std::string cp = Cp(utf8);
  std::strncpy(field, cp.c_str(), size - 1);
}

// The plan record as the plan form fills it, defaults of the form.
inline MAPPLANREC PlanRecord(int scale = 2000, double low = 0, double high = 1000) {
  MAPPLANREC r{};
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  Copy(r.Name, sizeof r.Name, "Залив петра Великого");
  r.Scale = scale;
  Copy(r.Sheet.Nomenclature, sizeof r.Sheet.Nomenclature, "2-07-35");
  Copy(r.Sheet.ListName, sizeof r.Sheet.ListName, "б.Патрокл");
  Copy(r.Sheet.FileName, sizeof r.Sheet.FileName, "2-07-35       ");
  r.Sheet.Corner[0] = {low, low};
  r.Sheet.Corner[1] = {high, low};
  r.Sheet.Corner[2] = {high, high};
  r.Sheet.Corner[3] = {low, high};
  return r;
}

// A plan whose sheet is the rectangle from x1 (south) to x2 (north) and
// from y1 (west) to y2 (east).
inline MAPPLANREC PlanRecord(int scale, double x1, double y1, double x2, double y2) {
  MAPPLANREC r = PlanRecord(scale);
  r.Sheet.Corner[0] = {x1, y1};
  r.Sheet.Corner[1] = {x2, y1};
  r.Sheet.Corner[2] = {x2, y2};
  r.Sheet.Corner[3] = {x1, y2};
  return r;
}

inline MAPSITEREC SiteRecord(int scale = 2000, int kind = 1, int zone = 0) {
  MAPSITEREC r{};
  r.Length = sizeof r;
  Copy(r.Name, sizeof r.Name, "Пролив Босфор Восточный");
  r.Zone = zone;
  r.Kind = kind;
  r.Scale = scale;
  return r;
}

// Collects the library's messages while alive.
class Messages {
 public:
  Messages() { mapSetMessageHandler(&Messages::Take, this); }
  ~Messages() { mapSetMessageHandler(nullptr, nullptr); }
  const std::vector<std::string>& All() const { return texts_; }
  bool Any(const std::string& utf8Part) const {
    for (const auto& t : texts_)
      if (Utf(t).find(utf8Part) != std::string::npos) return true;
    return false;
  }

 private:
  static void Take(const char* text, void* self) { static_cast<Messages*>(self)->texts_.push_back(text); }
  std::vector<std::string> texts_;
};

// A test with a new plan of the form's defaults, open, in a folder of its own.
class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    mapSetScreenResolution(96);
    file = dir / "plan.map";
    const MAPPLANREC rec = PlanRecord();
    map = mapCreatePlane(file.c_str(), Rsc().c_str(), &rec);
    ASSERT_NE(map, 0);
  }
  void TearDown() override { mapCloseData(map); }

  void Reopen() {
    mapCloseData(map);
    map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
  }

  TempDir dir;
  std::string file;
  HMAP map = 0;
};

// Runs a command and returns what it printed on standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace testkit
