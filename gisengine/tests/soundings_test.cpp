// Soundings as charts show them: at a scale only those whose figures overlap
// no shoaler sounding are drawn, the same whether a picture is drawn at once
// or in pieces, and the same whether the soundings came one by one or the
// map was opened with them; the track coloured by depth.
#include "paintkit.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace paintkit;

namespace {

constexpr int kSounding = 22100000;
constexpr int kTrackPoint = 12120000;
constexpr int kDepth = 4;

struct Sounding {
  double x, y;  // plane metres, north and east
  std::string depth;
};

class SoundingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    mapSetScreenResolution(96);
  }
  void TearDown() override {
    for (HMAP m : maps) mapCloseData(m);
  }

  // A plan of 200 m at 1:1000 holding the soundings, in their order.
  HMAP Plan(const std::string& name, const std::vector<Sounding>& soundings) {
    const std::string file = dir / name;
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 200);
    const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    EXPECT_NE(map, 0);
    maps.push_back(map);
    for (const Sounding& s : soundings) Add(map, {kSounding, LOCAL_MARK, {{s.x, s.y}}, "", {{kDepth, s.depth}}});
    return map;
  }

  // The whole picture at show scale `scale`.
  static QImage At(HMAP map, int scale) {
    int32_t x = 0, y = 0;
    mapSetViewScale(map, &x, &y, static_cast<float>(scale));
    return RenderAll(map).convertToFormat(QImage::Format_RGB32);
  }

  testkit::TempDir dir;
  std::vector<HMAP> maps;
};

}  // namespace

// Where figures would overlap, only the shoalest is drawn: a picture of all
// the soundings is the picture of those the case names alone. Figures 2.5 mm
// high are about 3.5 mm tall with their decimetres and 2.7 mm wide for one
// figure of metres.
TEST_F(SoundingsTest, WhereFiguresWouldOverlapOnlyTheShoalestIsDrawn) {
  struct Case {
    const char* what;
    int scale;
    std::vector<Sounding> soundings;
    std::vector<int> drawn;  // indices into soundings
  };
  const std::vector<Case> cases = {
      {"a metre apart at 1:5000", 5000, {{100, 100, "5.2"}, {100, 101, "3.1"}, {100, 102, "4.4"}}, {1}},
      {"a metre apart at 1:200", 200, {{100, 100, "5.2"}, {100, 101, "3.1"}, {100, 102, "4.4"}}, {0, 1, 2}},
      // A north of B north of C, each 2.5 mm of paper from the next: A
      // keeps B out, and so C, which only B overlaps, is drawn.
      {"a chain at 1:2000", 2000, {{100, 100, "4.3"}, {105, 100, "3.3"}, {110, 100, "2.3"}}, {0, 2}},
      {"equal depths: the older", 5000, {{100, 100, "6.6"}, {100, 101, "6.6"}}, {0}},
      {"a text that is no depth comes last", 5000, {{100, 100, "нет"}, {100, 101, "9.9"}}, {1}},
      {"drying, read as a number", 5000, {{100, 100, "0.4"}, {100, 101, "-0.3"}}, {1}},
      {"apart at 1:5000", 5000, {{100, 100, "5.2"}, {100, 130, "3.1"}, {60, 100, "4.4"}}, {0, 1, 2}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Sounding> expected;
    for (int i : c.drawn) expected.push_back(c.soundings[i]);
    const QImage all = At(Plan("all" + std::to_string(n) + ".map", c.soundings), c.scale);
    const QImage chosen = At(Plan("chosen" + std::to_string(n) + ".map", expected), c.scale);
    ++n;
    EXPECT_EQ(Differing(all, chosen, 40), 0);
  }
}

// Tiles, strips and the picture at once agree: the choice is the map's,
// not the piece's.
TEST_F(SoundingsTest, PiecesDrawnApartAgree) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> where(20, 180), depth(0.3, 40);
  std::vector<Sounding> field;
  for (int i = 0; i < 400; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", depth(random));
    field.push_back({where(random), where(random), text});
  }
  const HMAP map = Plan("field.map", field);
  const QImage whole = At(map, 2000);
  for (const QSize tile : {QSize(37, 53), QSize(whole.width(), 9), QSize(11, whole.height())}) {
    QImage tiled(whole.size(), QImage::Format_RGB32);
    tiled.fill(Qt::white);
    QPainter p(&tiled);
    for (int top = 0; top < whole.height(); top += tile.height())
      for (int left = 0; left < whole.width(); left += tile.width()) {
        p.save();
        p.translate(left, top);
        const MAPRECT r{left, top, std::min(left + tile.width(), whole.width()),
                        std::min(top + tile.height(), whole.height())};
        mapPaint95(map, &p, 0, &r);
        p.restore();
      }
    p.end();
    // Figures, not pixels: where a glyph crosses a seam its edge pixels
    // may differ, as any text's do; a figure drawn in one and not the other
    // stays a difference once three by three pixels are averaged.
    const auto figures = [](const QImage& image) {
      return image.scaled(image.size() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    EXPECT_EQ(Differing(figures(whole), figures(tiled), 40), 0)
        << "pixels differing, tiles of " << tile.width() << " x " << tile.height();
  }
}

// Soundings that come one by one (a survey), are changed or deleted give
// the picture of the map opened with them. A view that keeps its picture
// and, as the map view does, draws a new object alone over it, an object
// changed or deleted anew around it, and anew the places where soundings
// came or went as told, shows what a fresh paint shows after every change.
TEST_F(SoundingsTest, ChangesOneByOneGiveThePictureOfTheWholeAndAreToldWhere) {
  constexpr int kScale = 2000;
  const std::string file = dir / "survey.map";
  const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 200);
  const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
  ASSERT_NE(map, 0);
  QImage kept = At(map, kScale);
  EXPECT_EQ(mapTakeSoundingChanges(map, nullptr, 0), -1) << "the first choice is made anew";
  EXPECT_EQ(mapTakeSoundingChanges(map, nullptr, 0), 0);

  int told = 0;
  // The picture kept brought up to the change of object `key`: drawn alone
  // when it is new, else anew within 40 pixels of it; then the places told.
  auto follow = [&](int32_t key, double x, double y, bool added, const char* what) {
    std::vector<MAPDFRAME> frames(300);
    const int count = mapTakeSoundingChanges(map, frames.data(), static_cast<int>(frames.size()));
    ASSERT_GE(count, 0) << what;
    ASSERT_LE(count, static_cast<int>(frames.size()));
    told += count;
    const QImage fresh = RenderAll(map).convertToFormat(QImage::Format_RGB32);
    QPainter p(&kept);
    if (added) {
      const HSELECT one = mapCreateSiteSelectContext(map, map);
      mapGetSiteViewSelect(map, map, one);
      mapSelectKeyRange(one, key, key);
      const int32_t flag = -1;
      MAPPAINTJOB job = WholeMapJob(map, kScale, MAPVIEW_PRINT, 0xFFFFFF);
      job.SiteCount = 1;
      job.Selects = &one;
      job.ViewFlags = &flag;
      const MAPRECT all{0, 0, kept.width(), kept.height()};
      EXPECT_EQ(mapPaintJob(map, &p, &job, &all), 1);
      mapDeleteSelectContext(one);
    } else {
      const QPoint at = Pixel(map, x, y);
      const QRect around(at - QPoint(40, 40), at + QPoint(40, 40));
      p.drawImage(around.topLeft(), fresh.copy(around));
    }
    for (int i = 0; i < count; ++i) {
      const QRect place(Pixel(map, frames[i].X2, frames[i].Y1) - QPoint(1, 1),
                        Pixel(map, frames[i].X1, frames[i].Y2) + QPoint(1, 1));
      p.drawImage(place.topLeft(), fresh.copy(place));
    }
    p.end();
    EXPECT_EQ(Differing(kept, fresh, 40), 0) << what;
    kept = fresh;
  };

  // Along a line, a sounding every 1.3 metres (0.65 mm of paper), the
  // depths up and down, and now and then one much shoaler.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(-0.4, 0.4);
  std::vector<std::pair<double, double>> where;
  std::vector<int32_t> keys;
  for (int i = 0; i < 120; ++i) {
    const double depth = (i % 17 == 5 ? 1.2 : 6 + 3 * std::sin(i / 9.0)) + noise(random);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", depth);
    where.emplace_back(100 + 0.3 * std::sin(i / 5.0), 20 + 1.3 * i);
    keys.push_back(Add(map, {kSounding, LOCAL_MARK, {where.back()}, "", {{kDepth, text}}}));
    follow(keys.back(), where.back().first, where.back().second, true, "a sounding came");
  }
  EXPECT_GT(told, 10) << "shoaler soundings put deeper ones out";
  // One made shoaler, one deleted: what they held back comes.
  const HOBJ changed = mapReadObjectByKey(map, map, keys[40]);
  mapAppendSemantic(changed, kDepth, "0.5");
  EXPECT_EQ(mapCommitWithPlace(changed), keys[40]);
  mapFreeObject(changed);
  follow(keys[40], where[40].first, where[40].second, false, "a sounding made shoaler");
  const HOBJ deleted = mapReadObjectByKey(map, map, keys[5]);
  EXPECT_EQ(mapDeleteObject(deleted), 1);
  mapFreeObject(deleted);
  follow(keys[5], where[5].first, where[5].second, false, "a shoal sounding deleted");

  mapCloseData(map);
  const HMAP opened = mapOpenData(file.c_str(), 0);
  ASSERT_NE(opened, 0);
  maps.push_back(opened);
  EXPECT_EQ(Differing(At(opened, kScale), kept, 40), 0) << "one by one is not what the whole map gives";
}

// Track points take the colour of the band of the classifier's depth scale
// their depth falls in, as the document paints it (day and night); a point
// without a depth keeps its kind's colour. Paints count what they coloured.
TEST_F(SoundingsTest, TrackPointsInTheColourOfTheirDepth) {
  const HMAP map = Plan("track.map", {});
  struct Point {
    double y;
    const char* depth;  // nullptr: none
    int band;           // from 1; 0 the kind's own colour
  };
  const std::vector<Point> points = {{20, "0.4", 1}, {40, "1.00", 2}, {60, "6.99", 5}, {80, "12.5", 7},
                                     {100, "29.9", 9}, {120, "250", 10}, {140, nullptr, 0}};
  for (const Point& p : points) {
    Sketch s{kTrackPoint, LOCAL_MARK, {{100, p.y}}};
    if (p.depth) s.semantics = {{kDepth, p.depth}};
    Add(map, s);
  }
  ASSERT_EQ(mapGetDepthBand(map, 0, nullptr, nullptr, nullptr), 10);
  double from = 0, to = 0;
  uint32_t colour = 0;
  ASSERT_EQ(mapGetDepthBand(map, 1, &from, &to, &colour), 10);
  EXPECT_EQ(from, -HUGE_VAL);
  EXPECT_EQ(to, 1);
  ASSERT_EQ(mapGetDepthBand(map, 10, &from, &to, &colour), 10);
  EXPECT_EQ(from, 30);
  EXPECT_EQ(to, HUGE_VAL);
  for (const int palette : {MAPPALETTE_DAY, MAPPALETTE_NIGHT}) {
    SCOPED_TRACE(palette == MAPPALETTE_DAY ? "day" : "night");
    mapSetPalette(map, palette);
    const int64_t counted = mapGetDepthColoured(map);
    const QImage image = At(map, 1000);
    EXPECT_EQ(mapGetDepthColoured(map) - counted, 6);
    for (const Point& p : points) {
      QColor expected(0, 0, 255);  // the kind's own
      if (p.band) {
        mapGetDepthBand(map, p.band, nullptr, nullptr, &colour);
        expected = QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
      } else if (palette == MAPPALETTE_NIGHT) {
        continue;  // the night's own blue is painting's business
      }
      EXPECT_LE(Distance(image.pixel(Pixel(map, 100, p.y)), expected.rgb()), 12) << p.y;
    }
  }
  mapSetPalette(map, MAPPALETTE_DAY);
  mapGetDepthBand(map, 1, nullptr, nullptr, &colour);
  EXPECT_EQ(colour, 0x2B18B2u) << "the first band's day colour, #B2182B";
}

// A survey's soundings 15 m apart at 1:5000 (3 mm of paper, less than a
// figure's width): the soundings drawn are told from the picture, each
// against its own figures drawn alone, and checked against what a chart
// asks, pair by pair: no two drawn ones touch, every sounding shoaler than
// all its neighbours is drawn, and every one left out has a drawn neighbour
// at least as shoal. The print path (a paint job at the sheet's scale,
// whatever the view shows) makes the same choice.
TEST_F(SoundingsTest, FifteenMetresApartAtOneToFiveThousandTheShoalestStay) {
  constexpr int kScale = 5000;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> depth(0.4, 24.0), jitter(-1.5, 1.5);
  std::vector<Sounding> field;
  for (double x = 25; x <= 175; x += 15)
    for (double y = 25; y <= 175; y += 15) {
      char text[16];
      std::snprintf(text, sizeof text, "%.1f", depth(random));
      field.push_back({x + jitter(random), y + jitter(random), text});
    }
  const HMAP map = Plan("field.map", field);
  const QImage all = At(map, kScale);

  // Each sounding alone on a plan of the same frame: its figures' pixels and
  // their outline.
  const HMAP scratch = Plan("alone.map", {});
  struct Drawn {
    QImage alone;
    QRect ink;
    double depth;
  };
  std::vector<Drawn> alone;
  for (const Sounding& s : field) {
    const int32_t key = Add(scratch, {kSounding, LOCAL_MARK, {{s.x, s.y}}, "", {{kDepth, s.depth}}});
    const QImage image = At(scratch, kScale);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (Distance(image.pixel(x, y), qRgb(255, 255, 255)) > 60) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << s.depth << " drawn alone";
    alone.push_back({image, ink, std::stod(s.depth)});
    const HOBJ o = mapReadObjectByKey(scratch, scratch, key);
    ASSERT_EQ(mapDeleteObject(o), 1);
    mapFreeObject(o);
  }
  ASSERT_EQ(all.size(), alone.front().alone.size());

  // Drawn: its figures' pixels are in the picture as they are alone.
  std::vector<bool> drawn;
  for (const Drawn& d : alone) {
    int ink = 0, same = 0;
    for (int y = d.ink.top(); y <= d.ink.bottom(); ++y)
      for (int x = d.ink.left(); x <= d.ink.right(); ++x)
        if (Distance(d.alone.pixel(x, y), qRgb(255, 255, 255)) > 60) {
          ++ink;
          same += Distance(all.pixel(x, y), d.alone.pixel(x, y)) <= 24;
        }
    drawn.push_back(same == ink);
    EXPECT_TRUE(same == ink || same < ink * 0.8) << d.depth << ": figures drawn in part, " << same << " of " << ink;
  }
  const auto count = std::count(drawn.begin(), drawn.end(), true);
  EXPECT_GT(count, 10);
  EXPECT_LT(count, static_cast<long>(field.size()) * 2 / 3) << "at 1:5000 figures 3 mm apart must be thinned";

  // Neighbours: figures closer than their haloes and clearances (0.45 mm
  // each side, 3.4 pixels between them at 96 dpi), with a pixel and a half
  // more for the figures' hinting at this size.
  const auto near = [&](std::size_t a, std::size_t b) {
    return alone[a].ink.adjusted(-5, -5, 5, 5).intersects(alone[b].ink);
  };
  for (std::size_t a = 0; a < field.size(); ++a) {
    bool shoalest = true, heldBack = false;
    for (std::size_t b = 0; b < field.size(); ++b) {
      if (a == b) continue;
      if (drawn[a] && drawn[b] && b > a) {
        EXPECT_FALSE(alone[a].ink.adjusted(-1, -1, 1, 1).intersects(alone[b].ink))
            << field[a].depth << " and " << field[b].depth << " both drawn, touching";
      }
      if (!near(a, b)) continue;
      shoalest = shoalest && alone[a].depth < alone[b].depth;
      heldBack = heldBack || (drawn[b] && alone[b].depth <= alone[a].depth);
    }
    if (shoalest) {
      EXPECT_TRUE(drawn[a]) << field[a].depth << " is the shoalest of its place but not drawn";
    }
    if (!drawn[a]) {
      EXPECT_TRUE(heldBack) << field[a].depth << " left out with no shoaler one drawn beside it";
    }
  }

  // The sheet's paint at its own scale, the view at another.
  int32_t cx = 0, cy = 0;
  mapSetViewScale(map, &cx, &cy, 1000);
  QImage printed(all.size(), QImage::Format_RGB32);
  printed.fill(Qt::white);
  {
    QPainter p(&printed);
    const MAPPAINTJOB job = WholeMapJob(map, kScale, MAPVIEW_PRINT, 0xFFFFFF);
    const MAPRECT rect{0, 0, printed.width(), printed.height()};
    ASSERT_EQ(mapPaintJob(map, &p, &job, &rect), 1);
  }
  EXPECT_EQ(Differing(printed, all, 40), 0) << "the sheet chooses otherwise than the view at its scale";
}
