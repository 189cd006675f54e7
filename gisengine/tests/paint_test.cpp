// Painting through mapPaint95 onto QImage: control images of the harbour
// plan, what each view type and setting changes, the view context and flag,
// scale limits, tiling, and refused arguments.
#include "paintkit.h"

using namespace paintkit;

namespace {

class HarbourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    mapSetScreenResolution(96);
    file = dir / "harbour.map";
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
    map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(map, 0);
    keys = Fill(map, dir.Path());
    mapSetBackColor(map, 0xF8F8F8);
  }
  void TearDown() override { mapCloseData(map); }

  // Hides the vegetation layer as the view selection dialog would.
  void HideVegetation() {
    const HSELECT s = mapCreateSiteSelectContext(map, map);
    mapSelectLayer(s, 8, 0);
    ASSERT_EQ(mapSetSiteViewSelect(map, map, s), 1);
    mapDeleteSelectContext(s);
  }
  QRgb At(const QImage& image, double x, double y) { return image.pixel(Pixel(map, x, y)); }

  testkit::TempDir dir;
  std::string file;
  HMAP map = 0;
  Keys keys{};
};

const QRgb kWater = qRgb(0xE4, 0xF1, 0xFD);
const QRgb kForest = qRgb(0xB0, 0xE0, 0xA0);
const QRgb kBuilding = qRgb(0xF0, 0xC0, 0x80);
const QRgb kBack = qRgb(0xF8, 0xF8, 0xF8);
const QRgb kSand = qRgb(203, 186, 120);  // the raster at plane (90, 5)

TEST_F(HarbourTest, PlanLooksLikeItsControlImage) {
  ASSERT_EQ(mapGetShowScale(map), 1000);
  ASSERT_EQ(mapGetPictureWidth(map), 378);
  HideVegetation();
  const QImage image = RenderAll(map);
  ExpectGolden(image, "harbour_1000");

  // What the control image is made of, point by point.
  EXPECT_LE(Distance(At(image, 50, 97), kWater), 8) << "water fill";
  EXPECT_LE(Distance(At(image, 65, 80), kBack), 8) << "the island is a hole in the water";
  EXPECT_LE(Distance(At(image, 75, 16), kBuilding), 8) << "a building over the raster";
  EXPECT_LE(Distance(At(image, 90, 5), kSand), 24) << "the raster under the vectors";
  EXPECT_LE(Distance(At(image, 20, 47), kBack), 8) << "hidden layer: nothing of the forest";
  EXPECT_LE(Distance(At(image, 44, 10), kBack), 8) << "object limited to small scales";
}

TEST_F(HarbourTest, ShownLayersAndScaleLimits) {
  const QImage all = RenderAll(map);
  EXPECT_LE(Distance(At(all, 20, 47), kForest), 8) << "forest shown while its layer is selected";
  // At 1:5000 the small-scale object appears, a brown square.
  int32_t cx = 0, cy = 0;
  ASSERT_EQ(mapSetViewScale(map, &cx, &cy, 5000), 5000);
  const QImage small = RenderAll(map);
  ExpectGolden(small, "harbour_5000");
  const QRgb mark = At(small, 44, 10);
  EXPECT_LE(Distance(mark, qRgb(0x80, 0x50, 0x20)), 30);
}

TEST_F(HarbourTest, SiteViewFlagHidesTheWholeMap) {
  ASSERT_EQ(mapSetSiteViewFlag(map, map, 0), 1);
  const QImage image = RenderAll(map);
  EXPECT_LE(Distance(At(image, 50, 97), kBack), 8) << "no water";
  EXPECT_LE(Distance(At(image, 90, 5), kSand), 24) << "rasters stay";
  ASSERT_EQ(mapSetSiteViewFlag(map, map, 1), 1);
  EXPECT_LE(Distance(At(RenderAll(map), 50, 97), kWater), 8);
}

TEST_F(HarbourTest, ViewTypes) {
  const QColor paper(0, 255, 0);  // what the target held before the paint
  struct Case {
    int type;
    bool background, raster, fill, glass;
  };
  const Case cases[] = {
      {1, true, true, true, false},  {2, true, true, false, false},  {3, false, false, true, false},
      {4, false, false, true, true}, {5, false, false, false, false}, {6, false, true, true, false},
      {7, false, true, true, true},  {8, false, true, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mapSetViewType(map, c.type), c.type);
    ASSERT_EQ(mapGetViewType(map), c.type);
    const QImage image = RenderAll(map, paper);
    const QRgb empty = At(image, 44, 4), raster = At(image, 90, 5), water = At(image, 50, 97);
    EXPECT_EQ(Distance(empty, c.background ? kBack : paper.rgb()) <= 8, true) << "type " << c.type << " background";
    EXPECT_EQ(Distance(raster, kSand) <= 24, c.raster) << "type " << c.type << " raster";
    if (!c.fill) {
      EXPECT_LE(Distance(water, c.background ? kBack : paper.rgb()), 8) << "type " << c.type << " outline only";
    } else if (c.glass) {
      EXPECT_GT(Distance(water, kWater), 20) << "type " << c.type << " translucent";
      EXPECT_GT(Distance(water, paper.rgb()), 20) << "type " << c.type << " translucent";
    } else {
      EXPECT_LE(Distance(water, kWater), 8) << "type " << c.type << " filled";
    }
    if (c.type == 2) ExpectGolden(image, "harbour_contour");
    if (c.type == 7) ExpectGolden(image, "harbour_glass_raster");
  }
  EXPECT_EQ(mapSetViewType(map, 9), 0);
  EXPECT_EQ(mapSetViewType(map, 0), 0);
  EXPECT_EQ(mapGetViewType(map), 8);
}

TEST_F(HarbourTest, BrightnessContrastAndBackColour) {
  const QRgb plain = At(RenderAll(map), 50, 97);
  mapSetBright(map, 4);
  const QRgb bright = At(RenderAll(map), 50, 97);
  mapSetBright(map, -4);
  const QRgb dark = At(RenderAll(map), 50, 97);
  EXPECT_GT(qRed(bright) + qGreen(bright), qRed(plain) + qGreen(plain));
  EXPECT_LT(qRed(dark) + qGreen(dark) + qBlue(dark), qRed(plain) + qGreen(plain) + qBlue(plain) - 100);
  mapSetBright(map, 0);
  mapSetContrast(map, 4);
  const QRgb strong = At(RenderAll(map), 50, 97);
  EXPECT_GT(qRed(strong), qRed(plain)) << "more contrast moves a light blue's red away from the middle";
  mapSetContrast(map, 0);
  EXPECT_EQ(mapSetBackColor(map, 0x0000FF), 0xF8F8F8u);  // red, as 0x00BBGGRR
  EXPECT_LE(Distance(At(RenderAll(map), 44, 4), qRgb(255, 0, 0)), 8);
}

// A user map is drawn over the document's own map and follows its own view
// flag and view context.
TEST_F(HarbourTest, UserMapsFollowTheirOwnFlagAndContext) {
  const std::string siteFile = dir / "moorings.sit";
  const MAPSITEREC rec = testkit::SiteRecord(1000);
  const HMAP made = mapCreateSite(siteFile.c_str(), testkit::Rsc().c_str(), &rec);
  ASSERT_NE(made, 0);
  const HOBJ pier = mapCreateSiteObject(made, made, 0x7FFD7FFD, 0);  // a pier area on the water, layer 5
  mapRegisterObject(pier, 51200000, LOCAL_SQUARE);
  for (const auto& [x, y] : {std::pair{20.0, 60.0}, {30.0, 60.0}, {30.0, 70.0}, {20.0, 70.0}}) mapAppendPointPlane(pier, x, y, 0);
  ASSERT_GT(mapCommitWithPlace(pier), 0);
  mapFreeObject(pier);
  mapCloseMap(made);
  const HSITE site = mapOpenSiteForMap(map, siteFile.c_str(), 0);
  ASSERT_NE(site, 0);
  int32_t x = 0, y = 0;
  mapSetViewScale(map, &x, &y, 1000);
  const QRgb pierFill = qRgb(0xB0, 0xB0, 0xB0);
  const QPoint at = Pixel(map, 25, 65), water = Pixel(map, 50, 97);
  auto render = [&] { return Render(map, at.x() - 5, at.y() - 5, at.x() + 5, at.y() + 5).pixel(5, 5); };
  EXPECT_LE(Distance(render(), pierFill), 8) << "the user map's pier over the plan's water";

  ASSERT_EQ(mapSetSiteViewFlag(map, site, 0), 1);
  EXPECT_LE(Distance(render(), kWater), 8) << "user map hidden, the plan stays";
  ASSERT_EQ(mapSetSiteViewFlag(map, site, 1), 1);

  const HSELECT s = mapCreateSiteSelectContext(map, site);
  mapSelectLayer(s, 5, 0);
  ASSERT_EQ(mapSetSiteViewSelect(map, site, s), 1);
  EXPECT_LE(Distance(render(), kWater), 8) << "its harbour layer hidden";
  mapSelectLayer(s, 5, 1);
  mapSelectLocal(s, LOCAL_SQUARE, 0);
  ASSERT_EQ(mapSetSiteViewSelect(map, site, s), 1);
  EXPECT_LE(Distance(render(), kWater), 8) << "its areas hidden";
  mapDeleteSelectContext(s);
  // The plan's own context was not touched.
  const QImage plan = Render(map, water.x() - 2, water.y() - 2, water.x() + 2, water.y() + 2);
  EXPECT_LE(Distance(plan.pixel(2, 2), kWater), 8);
}

// Zoomed in to 1:1 a line crossing the whole plan has vertices hundreds of
// thousands of pixels away; the part in the rectangle is still drawn where
// it belongs.
TEST_F(HarbourTest, FarVerticesAtTheLargestScale) {
  int32_t x = 0, y = 0;
  ASSERT_EQ(mapSetViewScale(map, &x, &y, 1), 1);
  const QPoint road = Pixel(map, 50, 10);  // on the road from (50, 0) to (50, 35)
  const QImage image = Render(map, road.x() - 50, road.y() - 50, road.x() + 50, road.y() + 50);
  EXPECT_LE(Distance(image.pixel(50, 50), qRgb(0xE0, 0x80, 0x00)), 8);
  EXPECT_LE(Distance(image.pixel(50, 10), kBack), 8) << "0.8 mm wide: thirty pixels off it is clear";
  EXPECT_LE(Distance(image.pixel(50, 90), kBack), 8);
}

// A picture opened as a document is drawn one metre a pixel; at half the
// base scale each of its pixels covers two. Greyscale and palette pictures
// keep their shades and colours.
TEST(PaintPicture, PictureDocuments) {
  mapZuvEdozasStart();
  mapSetScreenResolution(96);
  testkit::TempDir dir;
  struct Case {
    const char* name;
    QImage::Format format;
  };
  for (const Case& c : {Case{"rgb.bmp", QImage::Format_RGB32}, Case{"grey.png", QImage::Format_Grayscale8},
                        Case{"palette.bmp", QImage::Format_Indexed8}}) {
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(QColor(30, 60, 90));
    for (int y = 0; y < 15; ++y)
      for (int x = 20; x < 40; ++x) source.setPixel(x, y, qRgb(250, 200, 40));
    QImage picture = source.convertToFormat(c.format);
    const std::string file = dir / c.name;
    ASSERT_TRUE(picture.save(QString::fromStdString(file))) << c.name;
    const HMAP doc = mapOpenData(file.c_str(), 0);
    ASSERT_NE(doc, 0) << c.name;
    const int base = mapGetShowScale(doc);
    int32_t x = 0, y = 0;
    ASSERT_GT(mapSetViewScale(doc, &x, &y, base / 2.0f), 0);
    ASSERT_EQ(mapGetPictureWidth(doc), 80) << c.name;
    ASSERT_EQ(mapGetPictureHeight(doc), 60) << c.name;
    const QImage image = RenderAll(doc);
    const QRgb dark = picture.pixel(5, 25), light = picture.pixel(30, 5);
    EXPECT_LE(Distance(image.pixel(10, 50), dark), 4) << c.name;
    EXPECT_LE(Distance(image.pixel(60, 10), light), 4) << c.name;
    EXPECT_LE(Distance(image.pixel(39, 29), dark), 4) << c.name;  // picture (19, 14)
    EXPECT_LE(Distance(image.pixel(41, 29), light), 4) << c.name;  // picture (20, 14)
    mapCloseData(doc);
  }
}

// A picture drawn in tiles, each with the painter's origin at the tile's
// corner, is the picture drawn at once: square tiles, and the thin strips a
// scrolled window paints (each object is drawn only where its ink reaches,
// so a reach taken too short shows here as a seam).
TEST_F(HarbourTest, TilesJoinWithoutSeams) {
  HideVegetation();
  const QImage whole = RenderAll(map);
  struct Tiling {
    int width, height, calls;
  };
  for (const Tiling t : {Tiling{100, 100, 16}, Tiling{whole.width(), 7, (whole.height() + 6) / 7},
                         Tiling{5, whole.height(), (whole.width() + 4) / 5}}) {
    QImage tiled(whole.size(), QImage::Format_ARGB32_Premultiplied);
    tiled.fill(Qt::white);
    QPainter p(&tiled);
    int calls = 0;
    for (int top = 0; top < whole.height(); top += t.height)
      for (int left = 0; left < whole.width(); left += t.width) {
        p.save();
        p.translate(left, top);
        MAPRECT r{left, top, std::min(left + t.width, whole.width()), std::min(top + t.height, whole.height())};
        calls += mapPaint95(map, &p, 0, &r);
        p.restore();
      }
    p.end();
    EXPECT_EQ(calls, t.calls);
    const double pixels = static_cast<double>(whole.width()) * whole.height();
    EXPECT_LE(Differing(whole, tiled, 60) * pixels, 2) << "pixels differing, tiles of " << t.width << " x " << t.height;
  }
  // And a rectangle inside the picture lands at the origin.
  const QImage part = Render(map, 150, 120, 250, 200);
  EXPECT_LE(Differing(part, whole.copy(150, 120, 100, 80), 60), 0.003);
}

TEST_F(HarbourTest, RefusedArguments) {
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  MAPRECT r{0, 0, 10, 10}, empty{5, 5, 5, 9}, inverted{9, 0, 0, 9}, huge{0, 0, 1 << 20, 10};
  EXPECT_EQ(mapPaint95(map, &p, 0, &r), 1);
  EXPECT_EQ(mapPaint95(0, &p, 0, &r), 0);
  EXPECT_EQ(mapPaint95(map + 1000, &p, 0, &r), 0);
  EXPECT_EQ(mapPaint95(map, nullptr, 0, &r), 0);
  EXPECT_EQ(mapPaint95(map, &p, 0, nullptr), 0);
  EXPECT_EQ(mapPaint95(map, &p, 0, &empty), 0);
  EXPECT_EQ(mapPaint95(map, &p, 0, &inverted), 0);
  EXPECT_EQ(mapPaint95(map, &p, 0, &huge), 0);
  p.end();
  QPainter idle;  // not active on any device
  EXPECT_EQ(mapPaint95(map, &idle, 0, &r), 0);
}

// Drawn far outside the document, a paint leaves only the background.
TEST_F(HarbourTest, RectangleOutsideThePicture) {
  int rc = 0;
  const QImage image = Render(map, 5000, 5000, 5100, 5100, Qt::white, &rc);
  EXPECT_EQ(rc, 1);
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) ASSERT_LE(Distance(image.pixel(x, y), kBack), 2);
}

}  // namespace

namespace {

// A raster and a matrix are read from the files opened with them for as long
// as the document holds them: files put in their place later do not change
// the picture (painting does not open them again).
TEST_F(HarbourTest, RastersAreReadFromTheFilesOpened) {
  const QRgb sand = At(RenderAll(map), 90, 5), relief = At(RenderAll(map), 10, 10);
  ASSERT_LE(Distance(sand, kSand), 24);
  const std::string raster = dir / "shore.rsw", matrix = dir / "relief.mtw";
  std::filesystem::remove(raster);
  std::filesystem::remove(matrix);
  ASSERT_TRUE(WriteGeoTiff(raster, 55, 0, 100, 45, 32, [](int, int) { return QColor(255, 0, 0); }));
  ASSERT_TRUE(WriteGeoTiff(matrix, 0, 0, 40, 40, 16, [](int col, int) { return col % 2 ? 1e4 : -1e4; }));
  const QImage again = RenderAll(map);
  EXPECT_LE(Distance(At(again, 90, 5), sand), 4);
  EXPECT_LE(Distance(At(again, 10, 10), relief), 4);
}

}  // namespace

namespace {

// Point symbols copied from images drawn once per paint look as the symbols
// drawn one by one (which a painter turned by a hair still gets).
TEST_F(HarbourTest, CopiedSymbolsLookAsDrawnOnes) {
  int32_t x = 0, y = 0;
  for (float scale : {1000.0f, 400.0f}) {
    ASSERT_GT(mapSetViewScale(map, &x, &y, scale), 0);
    const QImage copied = RenderAll(map);
    QImage drawn(copied.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
      QPainter p(&drawn);
      p.rotate(1e-7);
      const MAPRECT all{0, 0, drawn.width(), drawn.height()};
      ASSERT_EQ(mapPaint95(map, &p, 0, &all), 1);
    }
    EXPECT_LE(Differing(copied, drawn, 40), 0.0005) << "1:" << scale;
    for (const auto& [px, py] : {std::pair{20.0, 65.0}, {35.0, 78.0}, {47.0, 72.0}, {80.0, 92.0}, {10.0, 88.0}})
      EXPECT_LE(Distance(At(copied, px, py), At(drawn, px, py)), 40) << "1:" << scale << " symbol at " << px << ", " << py;
  }
}

}  // namespace

// A sounding is drawn as charts write a depth: no symbol, the whole metres
// centred on the point, the decimetres smaller and lower after them, the
// depth cut down to its decimetre (never shown deeper than measured).
TEST(Soundings, FiguresAsChartsWriteThem) {
  mapZuvEdozasStart();
  mapSetScreenResolution(96);
  testkit::TempDir dir;
  const std::string file = dir / "soundings.map";
  const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
  const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
  ASSERT_NE(map, 0);
  int32_t cx = 0, cy = 0;
  ASSERT_EQ(mapSetViewScale(map, &cx, &cy, 250), 250);
  // A row of soundings 6.35 m apart: 96 pixels at 1:250 on a 96 dpi
  // screen, so each lies on the pixel grid as the others do and like
  // figures draw alike.
  constexpr double kStep = 6.35;
  const char* const depths[] = {"7.29", "7.2", "7.99", "7.9", "7.0", "7", "8.0", "07.20", ""};
  for (int i = 0; i < 9; ++i)
    Add(map, {22100000, LOCAL_MARK, {{50, 5.0 + i * kStep}}, "", {{4, depths[i]}}});
  const QImage image = RenderAll(map);
  auto cell = [&](int i) {
    const QPoint at = Pixel(map, 50, 5.0 + i * kStep);
    return image.copy(at.x() - 30, at.y() - 30, 60, 60);
  };
  auto ink = [](const QImage& c) {
    QRect box;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x)
        if (Distance(c.pixel(x, y), qRgb(255, 255, 255)) > 60) box |= QRect(x, y, 1, 1);
    return box;
  };
  EXPECT_EQ(Differing(cell(0), cell(1), 10), 0) << "7.29 reads 7 2";
  EXPECT_EQ(Differing(cell(2), cell(3), 10), 0) << "7.99 reads 7 9, not 8";
  EXPECT_EQ(Differing(cell(4), cell(5), 10), 0) << "7.0 reads 7";
  EXPECT_EQ(Differing(cell(1), cell(7), 10), 0) << "07.20 reads 7 2";
  EXPECT_GT(Differing(cell(5), cell(6), 10), 0) << "8 is not 7";
  EXPECT_TRUE(ink(cell(8)).isEmpty()) << "no depth: nothing drawn, no symbol";
  // The metres centred on the point; the decimetres after them, lower.
  const QRect whole = ink(cell(5)), both = ink(cell(1));
  ASSERT_FALSE(whole.isEmpty());
  EXPECT_NEAR(whole.center().x(), 30, 2);
  EXPECT_NEAR(whole.center().y(), 30, 3);
  EXPECT_EQ(both.left(), whole.left());
  EXPECT_GT(both.right(), whole.right() + 2);
  EXPECT_GT(both.bottom(), whole.bottom() + 1) << "the decimetres hang lower";
  mapCloseData(map);
}
