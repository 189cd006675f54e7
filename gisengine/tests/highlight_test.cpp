// Highlighting one object with mapViewMapObject: the image functions and
// raster modes the map object component passes.
#include "paintkit.h"

using namespace paintkit;

namespace {

// Each test gets a fresh plan at 1:1000 in its own temporary folder, filled by Fill, whose
// returned keys name the objects the tests highlight.
class HighlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    // The pixel counts below rest on 96 dpi: 0.52 mm is about two pixels and 3 mm about eleven.
    mapSetScreenResolution(96);
    const std::string file = dir / "harbour.map";
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
    map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_NE(map, 0);
    keys = Fill(map, dir.Path());
  }
  void TearDown() override {
    // Every handle that Read gave out is freed before the map is closed.
    for (HOBJ o : objects) mapFreeObject(o);
    mapCloseData(map);
  }
  HOBJ Read(int32_t key) {
    const HOBJ o = mapReadObjectByKey(map, map, key);
    // The handle is kept here so that TearDown frees it even when an ASSERT ends the test early.
    objects.push_back(o);
    return o;
  }
  // Highlights on a blank image; origin is the picture point at (0, 0).
  QImage Highlight(HOBJ o, int image, const void* parm, int mode, QPointF origin = {}, int* rc = nullptr) {
    // The target has the size of the whole picture, so At can address any map point on it.
    QImage target(mapGetPictureWidth(map), mapGetPictureHeight(map), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter p(&target);
    // This picture point is drawn at the painter's (0, 0).
    const double at[2] = {origin.x(), origin.y()};
    // The image function, its parameter block and the raster mode, in that order.
    const PAINTPARM how{image, parm, mode};
    const int result = mapViewMapObject(map, &p, at, &how, o, 2);
    if (rc) *rc = result;
    // The painter is ended before the image is returned, so every stroke has reached it.
    p.end();
    return target;
  }
  // A picture pixel (x, y) drawn with origin {100, 50} lands at (x - 100, y - 50), so the same
  // shift is taken off here.
  QRgb At(const QImage& image, double x, double y, QPoint shift = {}) { return image.pixel(Pixel(map, x, y) - shift); }

  testkit::TempDir dir;
  HMAP map = 0;
  Keys keys{};
  std::vector<HOBJ> objects;
};

TEST_F(HighlightTest, LineInColourAndThickness) {
  const HOBJ road = Read(keys.road);
  // The colour is stored as 0xBBGGRR: 0x0000FF must come out red. The thickness 520 gives 0.52 mm.
  const IMGLINE red{0x0000FF, 520};
  int rc = 0;
  // Image function 128 draws a line and mode 13 paints in the given colour; RefusedArguments shows
  // that other values are refused.
  const QImage image = Highlight(road, 128, &red, 13, {}, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_LE(Distance(At(image, 50, 20), qRgb(255, 0, 0)), 8);
  // A tolerance of 0 asks for pure white.
  EXPECT_LE(Distance(At(image, 46, 20), qRgb(255, 255, 255)), 0) << "4 m off the line stays blank";
  // Across the road (it runs east): 0.52 mm at 96 dpi is about two pixels, 3 mm eleven.
  auto width = [&](const QImage& img) {
    int n = 0;
    const QPoint c = Pixel(map, 50, 20);
    // This counts the red pixels in a 41-pixel column through the road at (50, 20); the column
    // crosses the road because the road runs east.
    for (int y = c.y() - 20; y <= c.y() + 20; ++y) n += Distance(img.pixel(c.x(), y), qRgb(255, 0, 0)) < 60 ? 1 : 0;
    return n;
  };
  const IMGLINE thick{0x0000FF, 3000};
  // Worked: 0.52 / 25.4 × 96 ≈ 1.97 pixels and 3 / 25.4 × 96 ≈ 11.3 pixels, hence the ranges 1..3
  // and 10..13.
  const int thin = width(image), wide = width(Highlight(road, 128, &thick, 13));
  EXPECT_GE(thin, 1);
  EXPECT_LE(thin, 3);
  EXPECT_GE(wide, 10);
  EXPECT_LE(wide, 13);
  // The origin shifts the drawing: picture point (100, 50) at the painter's (0, 0).
  const QImage shifted = Highlight(road, 128, &red, 13, {100, 50});
  EXPECT_LE(Distance(At(shifted, 50, 33, {100, 50}), qRgb(255, 0, 0)), 8);
}

TEST_F(HighlightTest, AreaFillAndOwnLook) {
  const HOBJ water = Read(keys.water), forest = Read(keys.forest);
  // 0xFF0000 in this colour order is blue.
  const IMGSQUARE blue{0xFF0000};
  const QImage filled = Highlight(water, 135, &blue, 13);
  EXPECT_LE(Distance(At(filled, 50, 97), qRgb(0, 0, 255)), 8);
  EXPECT_LE(Distance(At(filled, 65, 80), qRgb(255, 255, 255)), 8) << "the island stays a hole";

  // Colour -1 keeps the object's own look; 138 passes a colour that repaints that look in one
  // colour.
  const IMGOBJECT own{-1, 0};
  const QImage look = Highlight(forest, 255, &own, 13);
  EXPECT_LE(Distance(At(look, 20, 47), qRgb(0xB0, 0xE0, 0xA0)), 8);
  // The control image covers only the rectangle between the pixels of (35, 0) and (0, 60).
  ExpectGolden(look.copy(QRect(Pixel(map, 35, 0), Pixel(map, 0, 60))), "highlight_forest_own");

  const IMGOBJECT green{0x00C000, 0};
  const QImage coloured = Highlight(forest, 255, &green, 13);
  EXPECT_LE(Distance(At(coloured, 20, 47), qRgb(0, 0xC0, 0)), 8);
  // A label in its own look but one colour.
  const QImage label = Highlight(Read(keys.label), 255, &green, 13);
  int greenPixels = 0;
  for (int y = 0; y < label.height(); ++y)
    for (int x = 0; x < label.width(); ++x) greenPixels += Distance(label.pixel(x, y), qRgb(0, 0xC0, 0)) < 40;
  EXPECT_GT(greenPixels, 30);
}

TEST_F(HighlightTest, InvertingMode) {
  const HOBJ water = Read(keys.water);
  const IMGSQUARE any{0x00FF00};
  // Mode 6 ignores the colour and inverts what lies under the area.
  const QImage inverted = Highlight(water, 135, &any, 6);
  EXPECT_LE(Distance(At(inverted, 50, 97), qRgb(0, 0, 0)), 8) << "white under the area turns black";
  EXPECT_LE(Distance(At(inverted, 44, 4), qRgb(255, 255, 255)), 0) << "outside the area nothing changes";
}

TEST_F(HighlightTest, RefusedArguments) {
  const HOBJ road = Read(keys.road);
  const IMGLINE red{0x0000FF, 520};
  // rc starts at 1, so each 0 that follows was written by the call.
  int rc = 1;
  Highlight(road, 7, &red, 13, {}, &rc);
  EXPECT_EQ(rc, 0) << "unknown image function";
  Highlight(road, 128, &red, 5, {}, &rc);
  EXPECT_EQ(rc, 0) << "unknown raster mode";
  Highlight(road, 128, nullptr, 13, {}, &rc);
  EXPECT_EQ(rc, 0) << "line without its parameter";
  // Object handle 0.
  Highlight(0, 128, &red, 13, {}, &rc);
  EXPECT_EQ(rc, 0) << "no object";
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  const double at[2] = {0, 0};
  const PAINTPARM how{128, &red, 13};
  // Calling mapViewMapObject directly allows a null painter, a null point, a null PAINTPARM and a
  // map handle that was never opened.
  EXPECT_EQ(mapViewMapObject(map, nullptr, at, &how, road, 2), 0);
  EXPECT_EQ(mapViewMapObject(map, &p, nullptr, &how, road, 2), 0);
  EXPECT_EQ(mapViewMapObject(map, &p, at, nullptr, road, 2), 0);
  EXPECT_EQ(mapViewMapObject(map + 1000, &p, at, &how, road, 2), 0);
  // The same call with every argument good returns 1, so the refusals above came from the
  // arguments alone.
  EXPECT_EQ(mapViewMapObject(map, &p, at, &how, road, 2), 1);
}

}  // namespace
