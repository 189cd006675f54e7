// A user map of the program's classifier for the processing steps' tests,
// with soundings written as the survey writes them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cp1251.h"
#include "zuvedoza.h"

namespace mapkit {

class MapTest : public ::testing::Test {
 protected:
  MapTest() {
    char pattern[] = "/tmp/lotvel-processing-XXXXXX";
    dir = ::mkdtemp(pattern);
    mapSetMapAccessLanguage(1);
  }
  ~MapTest() override {
    if (map) mapCloseData(map);
    std::filesystem::remove_all(dir);
  }

  // A user map of SK-42 zone `zone` (0: a plain plane) at 1:2000.
  void Create(int zone = 6) {
    MAPSITEREC r{};
    r.Length = sizeof r;
    std::strcpy(r.Name, "test");
    r.Zone = zone;
    r.Kind = zone ? 2 : 1;
    r.Scale = 2000;
    const std::string file = dir + "/survey.sit";
    const HMAP made = mapCreateSite(file.c_str(), (std::string(LOTVEL_BIN_DIR) + "/plan501.rsc").c_str(), &r);
    ASSERT_NE(made, 0);
    mapCloseMap(made);
    map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
  }

  // An object with semantics by code (UTF-8 values); returns its key.
  int Add(int code, int local, const std::vector<std::pair<double, double>>& points,
          const std::map<int, std::string>& semantics) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, code, local);
    for (const auto& [x, y] : points) mapAppendPointPlane(obj, x, y, 0);
    for (const auto& [c, v] : semantics) mapAppendSemantic(obj, c, cp1251::FromUtf8(v).c_str());
    const int key = mapCommitWithPlace(obj);
    mapFreeObject(obj);
    return key;
  }

  // The semantics of an object (UTF-8), by code.
  std::map<int, std::string> Semantics(int key) {
    std::map<int, std::string> values;
    const HOBJ obj = mapReadObjectByKey(map, map, key);
    if (!obj) return values;
    const HRSC rsc = mapGetRscIdent(map, map);
    for (int n = 1; n <= mapGetRscSemanticCount(rsc); ++n) {
      const int code = mapGetRscSemanticCodeByNumber(rsc, n);
      const std::string v = cp1251::ToUtf8(mapSemanticValue(obj, code));
      if (!v.empty()) values[code] = v;
    }
    mapFreeObject(obj);
    return values;
  }

  std::string dir;
  HMAP map = 0;
};

}  // namespace mapkit
