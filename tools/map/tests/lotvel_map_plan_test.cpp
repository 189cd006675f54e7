// lotvel-map plan-lines from the outside: the plan read back with GDAL, its
// clipping checked against GEOS (through OGR) rather than the Boost
// clipping that made it.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <nlohmann/json.hpp>
#include <ogrsf_frmts.h>

#include "maptool.h"

namespace {

using namespace maptool;

constexpr int kPlanLine = 13220000;

struct Line {
  int key = 0;
  nlohmann::json semantics;
  std::unique_ptr<OGRLineString> geometry;
  std::string Semantic(const char* code) const {
    const auto it = semantics.find(code);
    return it == semantics.end() ? std::string() : it->get<std::string>();
  }
};

struct MapRead {
  std::vector<Line> lines;
  std::unique_ptr<OGRGeometry> area;  // the first area object, if any
};

MapRead ReadMap(const std::string& path) {
  GDALAllRegister();
  MapRead read;
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  EXPECT_TRUE(ds) << path;
  if (!ds) return read;
  OGRLayer* objects = ds->GetLayerByName("objects");
  for (auto& f : *objects) {
    const OGRGeometry* g = f->GetGeometryRef();
    if (f->GetFieldAsInteger("local") == 1 && !read.area && g) read.area.reset(g->clone());
    if (f->GetFieldAsInteger("code") != kPlanLine) continue;
    Line l;
    l.key = static_cast<int>(f->GetFID());
    l.semantics = nlohmann::json::parse(f->GetFieldAsString("semantics"));
    EXPECT_TRUE(g && wkbFlatten(g->getGeometryType()) == wkbLineString) << l.key;
    if (g) l.geometry.reset(g->clone()->toLineString());
    read.lines.push_back(std::move(l));
  }
  return read;
}

// Where a point lies across and along lines of `azimuth` (GDAL's x east,
// y north), from `origin`.
double Across(double azimuth, double east, double north) {
  const double a = azimuth * std::numbers::pi / 180;
  return -north * std::sin(a) + east * std::cos(a);
}
double Along(double azimuth, double east, double north) {
  const double a = azimuth * std::numbers::pi / 180;
  return north * std::cos(a) + east * std::sin(a);
}

// One set of a plan read back: every line along the azimuth, on offsets a
// whole number of spacings apart (to a millimetre), inside the area (GEOS),
// each offset carrying exactly the part of its line that lies in the area
// (GEOS's intersection of the whole offset line with the area), no offset
// missing between the first and the last, and none left out at the edges.
void CheckSet(const MapRead& map, const std::vector<const Line*>& set, double azimuth, double spacing,
              const std::string& prefix) {
  ASSERT_FALSE(set.empty());
  ASSERT_TRUE(map.area);
  std::unique_ptr<OGRGeometry> grown(map.area->Buffer(0.001));  // a millimetre for the ends on the outline
  OGREnvelope box;
  map.area->getEnvelope(&box);
  const double e0 = box.MinX, n0 = box.MinY;
  std::map<long long, double> lengthAt;  // by offset number: the plan's length there
  double first = 0;
  int number = 0;
  for (const Line* l : set) {
    SCOPED_TRACE(l->key);
    const OGRLineString& g = *l->geometry;
    ASSERT_EQ(g.getNumPoints(), 2);
    const double de = g.getX(1) - g.getX(0), dn = g.getY(1) - g.getY(0);
    const double length = std::hypot(de, dn);
    // The end within a millimetre of where the azimuth puts it.
    EXPECT_LE(std::abs(Across(azimuth, de, dn)), 0.001);
    EXPECT_GT(Along(azimuth, de, dn), 0);
    EXPECT_EQ(std::stod(l->Semantic("111")), azimuth);
    EXPECT_EQ(l->Semantic("112"), "запланирован");
    EXPECT_EQ(std::stoi(l->Semantic("110")), ++number) << "numbered in order";
    EXPECT_EQ(l->Semantic("101"), prefix + std::to_string(number));
    EXPECT_TRUE(grown->Contains(&g)) << "inside the area";
    const double v = Across(azimuth, g.getX(0) - e0, g.getY(0) - n0);
    if (l == set.front()) first = v;
    const double steps = (v - first) / spacing;
    EXPECT_LE(std::abs(steps - std::round(steps)) * spacing, 0.001) << "spacing";
    lengthAt[std::llround(steps)] += length;
  }
  // Offsets one after another, and GEOS finds no more of the area on them
  // than the plan has; beyond the first and last it finds less than half a
  // spacing of area.
  const double a = azimuth * std::numbers::pi / 180;
  const double reach = 2 * (box.MaxX - box.MinX + box.MaxY - box.MinY);
  auto inAreaAt = [&](double v) {
    OGRLineString whole;
    const double ce = e0 + v * std::cos(a), cn = n0 - v * std::sin(a);
    whole.addPoint(ce - reach * std::sin(a), cn - reach * std::cos(a));
    whole.addPoint(ce + reach * std::sin(a), cn + reach * std::cos(a));
    std::unique_ptr<OGRGeometry> part(map.area->Intersection(&whole));
    double length = 0;
    if (part && !part->IsEmpty()) {
      if (wkbFlatten(part->getGeometryType()) == wkbLineString) length = part->toLineString()->get_Length();
      else if (wkbFlatten(part->getGeometryType()) == wkbMultiLineString)
        length = part->toMultiLineString()->get_Length();
    }
    return length;
  };
  long long expect = 0;
  for (const auto& [k, length] : lengthAt) {
    EXPECT_EQ(k, expect++) << "no offset missing";
    EXPECT_NEAR(length, inAreaAt(first + k * spacing), 0.002) << "offset " << k;
  }
  EXPECT_EQ(inAreaAt(first - spacing / 2 - 0.01), 0) << "area left before the first line";
  EXPECT_EQ(inAreaAt(first + (expect - 1) * spacing + spacing / 2 + 0.01), 0) << "area left after the last line";
}

class PlanLines : public MapTool {
 protected:
  // A plan in zone 22 with a concave bay, an islet in it, as an area object
  // brought in from a table of WKT (plane metres, x east, y north).
  std::string BayPlan() {
    const std::string map = dir + "/bay.map";
    EXPECT_EQ(Run("create-plan " + map + " " + Rsc() + " --frame 4771000,22416000,4773000,22418000").status, 0);
    std::ofstream(dir + "/bay.csv")
        << "WKT,NAME\n"
           "\"POLYGON((22416100 4771100,22416700 4771150,22416900 4771500,22416650 4771900,22417600 4771950,"
           "22417700 4771120,22417900 4772700,22416200 4772800,22416050 4772000,22416300 4771600,22416100 4771100),"
           "(22416900 4772200,22417100 4772200,22417000 4772450,22416900 4772200))\",Бухта\n";
    const Result r = Run("import " + dir + "/bay.csv " + map + " --code 31120000 --local square");
    EXPECT_EQ(r.status, 0) << r.err;
    return map;
  }
};

TEST_F(PlanLines, OverAConcaveAreaWithAHoleReadBackWithGdal) {
  const std::string map = BayPlan();
  const Result r = Run("plan-lines " + map +
                       " --object 1 --azimuth 33.3 --spacing 40 --cross-azimuth 123.3 --cross-spacing 150");
  ASSERT_EQ(r.status, 0) << r.err;
  const MapRead read = ReadMap(map);
  std::vector<const Line*> main, cross;
  for (const Line& l : read.lines) (l.Semantic("101").rfind("к-", 0) == 0 ? cross : main).push_back(&l);
  EXPECT_GT(main.size(), 40u);
  EXPECT_GT(cross.size(), 10u);
  EXPECT_EQ(r.out, std::to_string(main.size()) + " lines, " + std::to_string(cross.size()) + " cross lines: keys 2 to " +
                       std::to_string(1 + read.lines.size()) + "\n");
  {
    SCOPED_TRACE("main");
    CheckSet(read, main, 33.3, 40, "п-");
  }
  {
    SCOPED_TRACE("cross");
    CheckSet(read, cross, 123.3, 150, "к-");
  }
}

TEST_F(PlanLines, RectangleExtendedNumberedAndPrefixed) {
  const std::string map = dir + "/r.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc()).status, 0);
  const Result r = Run("plan-lines " + map + " --area 100,200,500,800 --azimuth 90 --spacing 100 --extend 25 "
                       "--first 11 --prefix 'Л'");
  ASSERT_EQ(r.status, 0) << r.err;
  const MapRead read = ReadMap(map);
  ASSERT_EQ(read.lines.size(), 4u);  // eastward, 400 m north to south
  for (int i = 0; i < 4; ++i) {
    const OGRLineString& g = *read.lines[i].geometry;
    EXPECT_EQ(read.lines[i].Semantic("101"), "Л" + std::to_string(11 + i));
    EXPECT_NEAR(g.getY(0), 450 - 100 * i, 1e-9);  // from the north: the left of east
    EXPECT_NEAR(g.getX(0), 175, 1e-9);
    EXPECT_NEAR(g.getX(1), 825, 1e-9);
  }
}

// Bad input: a clear message, exit 1, and the map file exactly as it was.
TEST_F(PlanLines, BadInputWritesNothing) {
  const std::string map = BayPlan();
  ASSERT_EQ(Run("add " + map + " --code 31110000 --local 0 4771200 22416500 4771300 22416600").status, 0);
  const std::string before = Sh("ogrinfo -ro -q " + map + " -sql 'SELECT * FROM objects'").out;
  const struct {
    const char* args;
    const char* said;
  } cases[] = {
      {"--object 1 --azimuth 10 --spacing 0", "spacing must be a number of metres above 0"},
      {"--object 1 --azimuth 10 --spacing -3", "spacing must be a number of metres above 0"},
      {"--object 1 --azimuth 10 --spacing 0.01", "more than 10000"},
      {"--object 1 --azimuth north --spacing 10", "bad azimuth: north"},
      {"--object 1 --azimuth nan --spacing 10", "azimuth must be a number of degrees from 0 to 360"},
      {"--object 1 --azimuth 400 --spacing 10", "azimuth must be a number of degrees from 0 to 360"},
      {"--area 100,200,100,800 --azimuth 10 --spacing 10", "the area has no surface"},
      {"--area 100,200,800 --azimuth 10 --spacing 10", "area must be X1,Y1,X2,Y2"},
      {"--object 2 --azimuth 10 --spacing 10", "object 2 is not an area"},
      {"--object 77 --azimuth 10 --spacing 10", "the map has no object 77"},
      {"--object 1 --azimuth 10 --spacing 10 --cross-azimuth 100", "cross lines need both"},
      {"--object 1 --azimuth 10 --spacing 10 --cross-azimuth 100 --cross-spacing 0", "spacing must be"},
      {"--object 1 --area 1,2,3,4 --azimuth 10 --spacing 10", "give either --area"},
      {"--object 1 --azimuth 10 --spacing 10 --extend -1", "extension must be"},
      {"--object 1 --azimuth 10 --spacing 10 --prefix 'ḡ-'", "code page 1251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run("plan-lines " + map + " " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(Sh("ogrinfo -ro -q " + map + " -sql 'SELECT * FROM objects'").out, before);
}

// Any line layer comes in as a plan with import --code of the kind, its
// attributes named like the kind's semantics.
TEST_F(PlanLines, ImportedLinesAreAPlan) {
  const std::string map = dir + "/i.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc()).status, 0);
  std::ofstream(dir + "/lines.csv") << "WKT,TACK,LINE_NO,AZIMUTH\n"
                                       "\"LINESTRING(100 100,100 900)\",A-1,1,0\n"
                                       "\"LINESTRING(300 900,300 100)\",A-2,2,180\n";
  const Result r = Run("import " + dir + "/lines.csv " + map + " --code 13220000 --local line");
  ASSERT_EQ(r.status, 0) << r.err;
  const MapRead read = ReadMap(map);
  ASSERT_EQ(read.lines.size(), 2u);
  EXPECT_EQ(read.lines[0].Semantic("101"), "A-1");
  EXPECT_EQ(read.lines[1].Semantic("110"), "2");
  EXPECT_EQ(read.lines[1].Semantic("111"), "180");
  EXPECT_EQ(read.lines[1].geometry->getY(0), 900);
}

}  // namespace
