// The painting tests' small harbour plan: 100 x 100 m at 1:1000 with every
// localization, labels, a raster and a relief matrix under the vectors, a
// layer the view hides and an object only shown at small scales.
#pragma once

#include <gdal_priv.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "goldenimage.h"
#include "testkit.h"

namespace paintkit {

using testkit::Cp;

struct Sketch {
  int code, local;
  std::vector<std::pair<double, double>> points;  // plane x north, y east
  std::string text = {};
  std::vector<std::pair<int, std::string>> semantics = {};
  int bot = 0, top = 0;
  std::vector<std::vector<std::pair<double, double>>> holes = {};
};

inline int32_t Add(HMAP map, const Sketch& s) {
  const HOBJ o = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(o, s.code, s.local);
  for (const auto& [x, y] : s.points) mapAppendPointPlane(o, x, y, 0);
  for (std::size_t h = 0; h < s.holes.size(); ++h)
    for (const auto& [x, y] : s.holes[h]) mapAppendPointPlane(o, x, y, static_cast<int>(h + 1));
  if (!s.text.empty()) mapPutText(o, Cp(s.text).c_str(), 0);
  for (const auto& [c, v] : s.semantics) mapAppendSemantic(o, c, Cp(v).c_str());
  if (s.bot) mapSetObjectBotScale(o, s.bot);
  if (s.top) mapSetObjectTopScale(o, s.top);
  const int32_t key = mapCommitWithPlace(o);
  mapFreeObject(o);
  return key;
}

// A north-up GeoTIFF over plane box (south, west, north, east), `pixels` a
// side; fill(col, row) gives RGB or, for a matrix, the height.
template <class F>
bool WriteGeoTiff(const std::string& path, double x1, double y1, double x2, double y2, int pixels, F&& fill) {
  constexpr bool matrix = !std::is_same_v<decltype(fill(0, 0)), QColor>;
  GDALAllRegister();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDatasetUniquePtr ds(drv->Create(path.c_str(), pixels, pixels, matrix ? 1 : 3, matrix ? GDT_Float32 : GDT_Byte, nullptr));
  if (!ds) return false;
  double gt[6] = {y1, (y2 - y1) / pixels, 0, x2, 0, -(x2 - x1) / pixels};
  ds->SetGeoTransform(gt);
  for (int row = 0; row < pixels; ++row)
    for (int col = 0; col < pixels; ++col) {
      if constexpr (matrix) {
        float v = static_cast<float>(fill(col, row));
        if (ds->GetRasterBand(1)->RasterIO(GF_Write, col, row, 1, 1, &v, 1, 1, GDT_Float32, 0, 0) != CE_None) return false;
      } else {
        const QColor c = fill(col, row);
        const uint8_t rgb[3] = {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
        for (int b = 0; b < 3; ++b)
          if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, col, row, 1, 1, const_cast<uint8_t*>(&rgb[b]), 1, 1, GDT_Byte, 0, 0) !=
              CE_None)
            return false;
      }
    }
  return true;
}

// Keys of the fixture's objects that tests look at.
struct Keys {
  int32_t water, forest, smallOnly, road, label, westLabel, unknown;
};

// The raster lies in the north-west quarter (x 55..100, y 0..45): a sandy
// orthophoto of beach tones; the matrix in the south-west (x 0..40, y 0..40).
inline Keys Fill(HMAP map, const std::string& folder) {
  Keys k{};
  mapSetSiteUnknownKinds(map, map, 1);  // some kinds come from a map of another classifier
  const std::string raster = folder + "/shore.rsw";
  EXPECT_TRUE(WriteGeoTiff(raster, 55, 0, 100, 45, 32, [](int col, int row) {
    return QColor(200 + (col * 40) / 32, 180 + (row * 30) / 32, 120);
  }));
  EXPECT_EQ(mapOpenRstForMap(map, raster.c_str(), 0), 1);
  const std::string matrix = folder + "/relief.mtw";
  EXPECT_TRUE(WriteGeoTiff(matrix, 0, 0, 40, 40, 16, [](int col, int row) { return 2.0 * col + row; }));
  EXPECT_EQ(mapOpenMtrForMap(map, matrix.c_str(), 0), 1);

  // Water in the east half with an island hole, its shoreline and a shoal.
  k.water = Add(map, {31120000, LOCAL_SQUARE, {{0, 55}, {100, 55}, {100, 100}, {0, 100}}, "", {{9, "Бухта Патрокл"}}, 0, 0,
                      {{{60, 75}, {70, 75}, {70, 85}, {60, 85}}}});
  Add(map, {31110000, LOCAL_LINE, {{0, 55}, {30, 52}, {60, 56}, {100, 55}}});
  Add(map, {22300000, LOCAL_SQUARE, {{15, 80}, {30, 80}, {30, 95}, {15, 95}}});
  Add(map, {22200000, LOCAL_LINE, {{0, 70}, {40, 68}, {100, 72}}});
  // Pier and breakwater.
  Add(map, {51200000, LOCAL_SQUARE, {{40, 50}, {46, 50}, {46, 70}, {40, 70}}});
  Add(map, {51300000, LOCAL_LINE, {{85, 60}, {88, 80}, {80, 92}}});
  Add(map, {77700002, LOCAL_VECTOR, {{35, 5}, {35, 25}}});  // a vector of a code the classifier lacks
  // Land: buildings, a forest on the hidden layer, roads.
  Add(map, {44100000, LOCAL_SQUARE, {{70, 10}, {80, 10}, {80, 22}, {70, 22}}});  // over the raster
  Add(map, {44100000, LOCAL_SQUARE, {{45, 20}, {52, 20}, {52, 30}, {45, 30}}});
  k.forest = Add(map, {71100000, LOCAL_SQUARE, {{5, 42}, {30, 42}, {30, 52}, {5, 52}}});
  k.road = Add(map, {61100000, LOCAL_LINE, {{50, 0}, {50, 35}, {42, 48}}});
  Add(map, {61200000, LOCAL_LINE, {{50, 35}, {90, 35}}});
  // Points: depths with their values, navigation marks.
  Add(map, {22100000, LOCAL_MARK, {{20, 65}}, "", {{4, "4.2"}}});
  Add(map, {22100000, LOCAL_MARK, {{50, 85}}, "", {{4, "7.8"}}});
  Add(map, {22100000, LOCAL_MARK, {{85, 70}}, "", {{4, "11.5"}}});
  Add(map, {53100000, LOCAL_MARK, {{35, 78}}});
  Add(map, {53200000, LOCAL_MARK, {{47, 72}}});
  Add(map, {53300000, LOCAL_MARK, {{80, 92}}});
  Add(map, {11200000, LOCAL_MARK, {{10, 88}}});
  k.smallOnly = Add(map, {44200000, LOCAL_MARK, {{44, 10}}, "", {}, 5000, 0});  // shown from 1:5000 on
  // Labels: one running east, one whose points run west, one of an unknown code.
  k.label = Add(map, {93100000, LOCAL_TEXT, {{92, 58}, {92, 78}}, "Бухта Патрокл"});
  k.westLabel = Add(map, {93150000, LOCAL_TEXT, {{8, 83}, {8, 63}}, "Галс 1"});
  Add(map, {93150000, LOCAL_TEXT, {{62, 5}, {62, 25}}, "Пирс 2"});
  k.unknown = Add(map, {77700000, LOCAL_MARK, {{25, 30}}});
  Add(map, {77700001, LOCAL_MIXED, {{20, 5}, {20, 30}}, "?"});
  return k;
}

// Renders picture rectangle (l, t, r, b) into a new image of `back` colour.
inline QImage Render(HMAP map, int l, int t, int r, int b, QColor back = Qt::white, int* result = nullptr) {
  QImage image(r - l, b - t, QImage::Format_ARGB32_Premultiplied);
  image.fill(back);
  QPainter p(&image);
  MAPRECT rect{l, t, r, b};
  const int rc = mapPaint95(map, &p, 0, &rect);
  if (result) *result = rc;
  p.end();
  return image;
}

inline QImage RenderAll(HMAP map, QColor back = Qt::white) {
  return Render(map, 0, 0, mapGetPictureWidth(map), mapGetPictureHeight(map), back);
}

// A paint job over the whole map at `scale`, by day, of view type
// `viewType` on `back` (0x00BBGGRR), without paper of its own.
inline MAPPAINTJOB WholeMapJob(HMAP map, int scale, int viewType, uint32_t back) {
  MAPPAINTJOB job{};
  job.Length = sizeof job;
  job.X1 = mapGetMapX1(map);
  job.Y1 = mapGetMapY1(map);
  job.X2 = mapGetMapX2(map);
  job.Y2 = mapGetMapY2(map);
  job.Scale = scale;
  job.ViewType = viewType;
  job.Palette = MAPPALETTE_DAY;
  job.BackColor = back;
  job.PaperColor = MAPCOLOR_NONE;
  return job;
}

// Picture pixel of a plane point.
inline QPoint Pixel(HMAP map, double x, double y) {
  mapPlaneToPicture(map, &x, &y);
  return {static_cast<int>(x), static_cast<int>(y)};
}

using goldenimage::Differing;
using goldenimage::Distance;

// Compares with the control image golden/<name>.png beside the tests.
inline void ExpectGolden(const QImage& image, const std::string& name) {
  goldenimage::Expect(image, LOTVEL_GOLDEN_DIR, name);
}

}  // namespace paintkit
