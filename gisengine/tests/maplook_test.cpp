// The map as a surveyor reads it: fixes whose labels keep clear of the fix
// and of each other, the line between fixes over the track, labels that
// read over the track, land told from water, the sheet on its paper, the
// night palette, and paint jobs that leave the document's settings alone.
#include "paintkit.h"

using namespace paintkit;

namespace {

constexpr int kTrack = 12120000, kFix = 11200000, kLabel = 93150000, kFixLine = 13210000;

// Pixels carrying ink: those clearly off the paper (white); with a higher
// threshold, the ink's solid core only.
std::vector<bool> Ink(const QImage& image, int threshold = 60) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  std::vector<bool> ink(static_cast<std::size_t>(rgb.width()) * rgb.height());
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      ink[y * rgb.width() + x] = Distance(rgb.pixel(x, y), qRgb(255, 255, 255)) > threshold;
  return ink;
}

int Shared(const std::vector<bool>& a, const std::vector<bool>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] && b[i];
  return n;
}

int Count(const std::vector<bool>& a) { return static_cast<int>(std::count(a.begin(), a.end(), true)); }

// A survey as the survey form writes it on a plan at 1:1000 (d, one
// millimetre of the map, is 1 m): track points every 2 m along X = 50, a
// second row along X = 52 and a third, denser, under the number label,
// fixes at (50, 30) and
// (50, 50) joined by their line, the number and tack labels of the second.
class SurveyLook : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    mapSetScreenResolution(96);
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
    map = mapCreatePlane((dir / "survey.map").c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(map, 0);
    mapSetBackColor(map, 0xFFFFFF);
    for (double y = 10; y <= 90; y += 2) {
      Add(map, {kTrack, LOCAL_MARK, {{50, y}}});
      Add(map, {kTrack, LOCAL_MARK, {{52, y}}});
    }
    // A slow run through the number label: points every metre.
    for (double y = 49; y <= 58; y += 1) Add(map, {kTrack, LOCAL_MARK, {{53.5, y}}});
    Add(map, {kFix, LOCAL_MARK, {{50, 30}}});
    line = Add(map, {kFixLine, LOCAL_LINE, {{50, 30}, {50, 50}}});
    fix = Add(map, {kFix, LOCAL_MARK, {{50, 50}}});
    number = Add(map, {kLabel, LOCAL_TEXT, {{51, 51}, {51, 53}}, "12"});
    tack = Add(map, {kLabel, LOCAL_TEXT, {{49, 49}, {49, 47}}, "г-2"});
  }
  void TearDown() override { mapCloseData(map); }

  // The picture at `scale` with only the objects of keys first..last shown
  // (0, 0: all), around the fix at (50, 50).
  QImage Around(int scale, int first = 0, int last = 0) {
    const HSELECT s = mapCreateSiteSelectContext(map, map);
    mapSelectKeyRange(s, first, last);
    mapSetSiteViewSelect(map, map, s);
    mapDeleteSelectContext(s);
    int32_t x = 0, y = 0;
    mapSetViewScale(map, &x, &y, float(scale));
    const QPoint c = Pixel(map, 50, 50);
    return Render(map, c.x() - 60, c.y() - 60, c.x() + 60, c.y() + 60);
  }

  testkit::TempDir dir;
  HMAP map = 0;
  int32_t line = 0, fix = 0, number = 0, tack = 0;
};

// At the map's scale and closer in, neither label nor its halo touches the
// fix symbol, and the labels keep apart; further out, where sizes shrink
// with the map, the letters still do.
TEST_F(SurveyLook, FixLabelsKeepClearOfTheFixAndOfEachOther) {
  for (int scale : {500, 1000, 2000}) {
    SCOPED_TRACE(scale);
    const QImage fixAlone = Around(scale, fix, fix);
    const auto fixInk = Ink(fixAlone), numberInk = Ink(Around(scale, number, number)),
               tackInk = Ink(Around(scale, tack, tack));
    ASSERT_GT(Count(fixInk), 10);
    ASSERT_GT(Count(numberInk), 10);
    ASSERT_GT(Count(tackInk), 10);
    EXPECT_EQ(Shared(fixInk, numberInk), 0) << "the number on the fix";
    EXPECT_EQ(Shared(fixInk, tackInk), 0) << "the tack on the fix";
    EXPECT_EQ(Shared(numberInk, tackInk), 0) << "the labels on each other";
    if (scale > 1000) continue;
    // Drawn together, the fix's own ink is as it is alone: no halo over it.
    const QImage together = Around(scale, fix, tack).convertToFormat(QImage::Format_RGB32);
    const QImage alone = fixAlone.convertToFormat(QImage::Format_RGB32);
    int covered = 0;
    for (int y = 0; y < alone.height(); ++y)
      for (int x = 0; x < alone.width(); ++x)
        if (fixInk[y * alone.width() + x] && Distance(alone.pixel(x, y), together.pixel(x, y)) > 60) ++covered;
    EXPECT_EQ(covered, 0) << "pixels of the fix symbol covered by a label";
  }
}

// The line from fix to fix lies over the track points it runs along: on
// each point under it the line's red shows, not the point's blue.
TEST_F(SurveyLook, FixLineIsDrawnOverTheTrack) {
  const QImage image = Around(1000);
  const QPoint c = Pixel(map, 50, 50);
  for (double y : {36.0, 40.0, 44.0}) {
    const QPoint p = Pixel(map, 50, y) - c + QPoint(60, 60);
    QRgb reddest = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      const QRgb at = image.pixel(p + QPoint(0, dy));
      if (qRed(at) - qBlue(at) > qRed(reddest) - qBlue(reddest)) reddest = at;
    }
    EXPECT_GT(qRed(reddest), 120) << "at Y " << y;
    EXPECT_LT(qBlue(reddest), 140) << "a blue track point over the fix line at Y " << y;
  }
}

// Around the letters of a label the paper shows, not the track beneath:
// next to each pixel of a letter's solid core lies paper or letter.
TEST_F(SurveyLook, LabelsReadOverTheTrackThroughTheirHalo) {
  const QImage label = Around(1000, number, number);
  const auto letters = Ink(label), core = Ink(label, 150);
  const QImage image = Around(1000).convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  int ring = 0, blue = 0;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      if (letters[y * w + x]) continue;
      const bool next = core[y * w + x - 1] || core[y * w + x + 1] || core[(y - 1) * w + x] || core[(y + 1) * w + x];
      if (!next) continue;
      ++ring;
      const QRgb p = image.pixel(x, y);
      if (qBlue(p) > qRed(p) + 60) ++blue;
    }
  ASSERT_GT(ring, 20);
  EXPECT_EQ(blue, 0) << blue << " pixels of track right beside the letters, of " << ring;
}

class HarbourLook : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    mapSetScreenResolution(96);
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
    map = mapCreatePlane((dir / "harbour.map").c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(map, 0);
    keys = Fill(map, dir.Path());
    // Land west of the shore, as a plan says which is which.
    Add(map, {31130000, LOCAL_SQUARE, {{60, 30}, {100, 30}, {100, 50}, {60, 50}}});
    mapSetBackColor(map, 0xC0C0C0);
  }
  void TearDown() override { mapCloseData(map); }

  QRgb At(const QImage& image, double x, double y, QPoint origin = {}) {
    return image.pixel(Pixel(map, x, y) - origin);
  }

  testkit::TempDir dir;
  HMAP map = 0;
  Keys keys{};
};

// Land is filled with a land tint; water stays light, close to the paper.
TEST_F(HarbourLook, LandAndWaterToldApart) {
  mapSetPaperColor(map, 0xFFFFFF);
  const QImage image = RenderAll(map);
  const QRgb land = At(image, 90, 40), water = At(image, 50, 97);
  EXPECT_GT(Distance(land, water), 40);
  EXPECT_GE(std::min({qRed(water), qGreen(water), qBlue(water)}), 225) << "water left light";
  EXPECT_LT(qBlue(land), qRed(land) - 40) << "a warm land tint";
}

// With paper set, the sheet is paper inside its frame, outlined, and the
// background colour lies around it; without, the background is everywhere.
TEST_F(HarbourLook, SheetOnPaperWithItsFrameAndTheBackgroundAround) {
  const int w = mapGetPictureWidth(map), h = mapGetPictureHeight(map);
  const QPoint origin(-20, -20);
  auto render = [&] { return Render(map, origin.x(), origin.y(), w + 20, h + 20).convertToFormat(QImage::Format_RGB32); };
  const QImage plain = render();
  EXPECT_LE(Distance(plain.pixel(5, 5), qRgb(192, 192, 192)), 2);
  EXPECT_LE(Distance(At(plain, 65, 80, origin), qRgb(192, 192, 192)), 2) << "no paper: the background in the sheet";

  mapSetPaperColor(map, 0xFFFFFF);
  const QImage sheet = render();
  EXPECT_LE(Distance(sheet.pixel(5, 5), qRgb(192, 192, 192)), 2) << "outside the sheet";
  EXPECT_LE(Distance(At(sheet, 65, 80, origin), qRgb(255, 255, 255)), 2) << "the island: paper";
  // The frame: a dark line along the sheet's west edge.
  const QPoint edge = Pixel(map, 50, 0) - origin;
  int dark = 255;
  for (int dx = -2; dx <= 2; ++dx) dark = std::min(dark, qGray(sheet.pixel(edge.x() + dx, edge.y())));
  EXPECT_LT(dark, 110);
  EXPECT_EQ(mapGetShowScale(map), 1000);
}

// The night palette: dark paper, light ink, the hues kept, and the whole as
// its control image.
TEST_F(HarbourLook, NightPaletteLooksLikeItsControlImage) {
  mapSetPaperColor(map, 0xFFFFFF);
  const QImage day = RenderAll(map);
  ASSERT_EQ(mapSetPalette(map, MAPPALETTE_NIGHT), MAPPALETTE_NIGHT);
  const QImage night = RenderAll(map);
  ExpectGolden(night, "harbour_night");

  const QRgb paper = At(night, 65, 80), water = At(night, 50, 97), land = At(night, 90, 40);
  EXPECT_LT(qGray(paper), 40) << "paper goes dark";
  EXPECT_LT(qGray(water), 60);
  EXPECT_GT(qBlue(water), qRed(water)) << "water stays blue";
  EXPECT_GT(qRed(land), qBlue(land)) << "land stays warm";
  EXPECT_GT(Distance(land, water), 12) << "land and water told apart at night too";
  // The road's orange line reads lighter than the paper, and stays orange.
  const QRgb road = At(night, 50, 10);
  EXPECT_GT(qGray(road), qGray(paper) + 30);
  EXPECT_GT(qRed(road), qBlue(road));
  // Nothing is as bright at night as the day's paper.
  int brightest = 0;
  for (int y = 0; y < night.height(); ++y)
    for (int x = 0; x < night.width(); ++x) brightest = std::max(brightest, qGray(night.pixel(x, y)));
  EXPECT_LT(brightest, 200);
  EXPECT_GT(Differing(day, night), 0.9);
}

MAPPAINTJOB JobOf(HMAP map, int scale) { return WholeMapJob(map, scale, 1, mapGetBackColor(map)); }

QImage RenderJob(HMAP map, const MAPPAINTJOB& job, QSize size, int* result = nullptr) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  const MAPRECT rect{0, 0, size.width(), size.height()};
  const int rc = mapPaintJob(map, &p, &job, &rect);
  if (result) *result = rc;
  p.end();
  return image;
}

// A job draws its own scale, palette and selection and changes none of the
// document's: the screen's paint before and after it is the same.
TEST_F(HarbourLook, PaintJobDrawsFromItsOwnSettings) {
  const QImage before = RenderAll(map);
  // The document at 1:1000 in the day palette; the job at 1:2000, at night.
  int32_t x = 0, y = 0;
  mapSetViewScale(map, &x, &y, 2000);
  const QImage reference = RenderAll(map);
  x = y = 0;
  mapSetViewScale(map, &x, &y, 1000);
  MAPPAINTJOB job = JobOf(map, 2000);
  int rc = 0;
  const QImage drawn = RenderJob(map, job, reference.size(), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_LE(Differing(drawn, reference, 8), 0.0005) << "a job at 1:2000 draws what the screen draws at 1:2000";

  // Its own view flag and context, by site.
  const HSELECT noForest = mapCreateSiteSelectContext(map, map);
  mapSelectLayer(noForest, 8, 0);
  const HSELECT selects[] = {noForest};
  job.Scale = 1000;
  job.SiteCount = 1;
  job.Selects = selects;
  const QRgb forest = qRgb(0xB0, 0xE0, 0xA0), back = qRgb(192, 192, 192);
  const QImage hidden = RenderJob(map, job, before.size());
  EXPECT_LE(Distance(At(hidden, 20, 47), back), 8) << "the job's context hides the forest";
  EXPECT_LE(Distance(At(before, 20, 47), forest), 8) << "the screen still shows it";
  EXPECT_LE(Distance(At(hidden, 48, 25), At(before, 48, 25)), 8) << "a building the context keeps";
  const int32_t off[] = {0};
  job.ViewFlags = off;
  const QImage none = RenderJob(map, job, before.size());
  EXPECT_LE(Distance(At(none, 48, 25), back), 8) << "a site the job hides draws none of its objects";
  EXPECT_LE(Distance(At(none, 50, 97), back), 8);

  job.Selects = nullptr;
  job.ViewFlags = nullptr;
  job.SiteCount = 0;
  job.Palette = MAPPALETTE_NIGHT;
  job.PaperColor = 0xFFFFFF;
  const QImage night = RenderJob(map, job, before.size());
  EXPECT_LT(qGray(At(night, 65, 80)), 40) << "the job's night palette and paper";

  // The document is as it was: scale, palette, paper, view type, context.
  EXPECT_EQ(mapGetShowScale(map), 1000);
  EXPECT_EQ(mapGetPalette(map), MAPPALETTE_DAY);
  EXPECT_EQ(mapGetPaperColor(map), MAPCOLOR_NONE);
  EXPECT_EQ(mapGetViewType(map), 1);
  EXPECT_LE(Differing(RenderAll(map), before, 24), 0.0);
  mapDeleteSelectContext(noForest);
}

TEST_F(HarbourLook, PaintJobRefusals) {
  const MAPPAINTJOB good = JobOf(map, 1000);
  const QSize size(50, 50);
  struct Case {
    const char* what;
    void (*spoil)(MAPPAINTJOB&);
  } cases[] = {
      {"length", [](MAPPAINTJOB& j) { j.Length = 8; }},
      {"empty box", [](MAPPAINTJOB& j) { j.X2 = j.X1; }},
      {"box not finite", [](MAPPAINTJOB& j) { j.Y1 = std::nan(""); }},
      {"scale 0", [](MAPPAINTJOB& j) { j.Scale = 0; }},
      {"view type 9", [](MAPPAINTJOB& j) { j.ViewType = 9; }},
      {"palette 2", [](MAPPAINTJOB& j) { j.Palette = 2; }},
      {"bright 5", [](MAPPAINTJOB& j) { j.Bright = 5; }},
      {"sites without arrays", [](MAPPAINTJOB& j) { j.SiteCount = 1; }},
  };
  for (const Case& c : cases) {
    MAPPAINTJOB job = good;
    c.spoil(job);
    int rc = -1;
    RenderJob(map, job, size, &rc);
    EXPECT_EQ(rc, 0) << c.what;
  }
  // A stale context and a flag out of range.
  MAPPAINTJOB job = good;
  const HSELECT gone = mapCreateSiteSelectContext(map, map);
  mapDeleteSelectContext(gone);
  job.SiteCount = 1;
  job.Selects = &gone;
  int rc = -1;
  RenderJob(map, job, size, &rc);
  EXPECT_EQ(rc, 0) << "stale context";
  const int32_t two = 2;
  job.Selects = nullptr;
  job.ViewFlags = &two;
  RenderJob(map, job, size, &rc);
  EXPECT_EQ(rc, 0) << "flag 2";
  // No record, no painter, a rectangle no device could show, no document.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  const MAPRECT rect{0, 0, 50, 50}, huge{0, 0, 1 << 17, 10};
  EXPECT_EQ(mapPaintJob(map, &p, nullptr, &rect), 0);
  EXPECT_EQ(mapPaintJob(map, nullptr, &good, &rect), 0);
  EXPECT_EQ(mapPaintJob(map, &p, &good, &huge), 0);
  EXPECT_EQ(mapPaintJob(map, &p, &good, nullptr), 0);
  EXPECT_EQ(mapPaintJob(0, &p, &good, &rect), 0);
  EXPECT_EQ(mapPaintJob(map, &p, &good, &rect), 1);
}

}  // namespace
