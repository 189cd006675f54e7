// Painting with mapPaint95 on synthetic plans (the generator of bench_map):
// - a 1024 x 768 window at a harbour-plan scale (1:10 000, a few thousand
//   objects visible) on a 200 000-object map: median time;
// - the same window on a map with ten times more objects, the extra ones
//   all outside the window and the margin painting looks into: ratio of the medians (cost follows what is
//   visible, not the map's size);
// - the whole extent of the 200 000-object map in one 1024 x 768 paint:
//   time and objects drawn per millisecond;
// - a 10 000 x 10 000 pixel rendering in 1024 x 768 tiles against a
//   5 000 x 5 000 one at the same scale: time per megapixel of each, and
//   peak memory above the bitmap;
// - the harbour window again with a 4 000 x 4 000 pixel raster (tiled,
//   DEFLATE) under the map: median time (a raster is read from the file
//   opened with it, its decoded tiles kept, not opened anew for each paint).
// Paint times are given by the clock and by processor time.
// Maps go to a folder beside the binary; argument: the object count (200000).
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_map_synth.h"
#include "benchkit.h"
#include "zuvedoza.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

using benchkit::Rsc;

// Resident memory now, in kB.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The window: 1024 x 768 at 1:10 000 centred on plane (10 000, 10 000).
constexpr int kWidth = 1024, kHeight = 768, kHarbour = 10000;
constexpr double kCentre = 10000;

// Picture rectangle of a width x height window centred on the plane point.
MAPRECT Window(HMAP map, int width, int height) {
  double x = kCentre, y = kCentre;
  mapPlaneToPicture(map, &x, &y);
  const int left = static_cast<int>(x) - width / 2, top = static_cast<int>(y) - height / 2;
  return {left, top, left + width, top + height};
}

void SetScale(HMAP map, int scale) {
  int32_t x = 0, y = 0;
  mapSetViewScale(map, &x, &y, static_cast<float>(scale));
}

struct Paint {
  double ms = 0, processorMs = 0;
};

Paint PaintOnce(HMAP map, QImage& image, const MAPRECT& r) {
  QPainter p(&image);
  const double cpu = benchkit::ProcessorMs();
  const auto t = Clock::now();
  mapPaint95(map, &p, 0, &r);
  const Paint paint{Ms(t), benchkit::ProcessorMs() - cpu};
  p.end();
  return paint;
}

using benchkit::Median;

// Medians of the harbour window on each map, painted in alternation so that
// a change of the machine's load during the run falls on all alike.
std::vector<Paint> Medians(const std::vector<HMAP>& maps, int rounds) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<MAPRECT> windows;
  for (HMAP map : maps) {
    SetScale(map, kHarbour);
    windows.push_back(Window(map, kWidth, kHeight));
    PaintOnce(map, image, windows.back());  // warm up
  }
  std::vector<std::vector<double>> times(maps.size()), processor(maps.size());
  for (int i = 0; i < rounds; ++i)
    for (std::size_t m = 0; m < maps.size(); ++m) {
      const Paint p = PaintOnce(maps[m], image, windows[m]);
      times[m].push_back(p.ms);
      processor[m].push_back(p.processorMs);
    }
  std::vector<Paint> medians;
  for (std::size_t m = 0; m < maps.size(); ++m) medians.push_back({Median(times[m]), Median(processor[m])});
  return medians;
}

// Objects in the plane box of the harbour window (what the index hands).
int VisibleObjects(HMAP map) {
  SetScale(map, kHarbour);
  const MAPRECT r = Window(map, kWidth, kHeight);
  double x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
  mapPictureToPlane(map, &x1, &y1);
  mapPictureToPlane(map, &x2, &y2);
  const MAPDFRAME f{x2, y1, x1, y2};
  return mapSeekObjectsInFrame(map, map, &f, nullptr, 0);
}

// A north-up RGB GeoTIFF of side x side pixels over the generator's 20 km.
bool MakeRaster(const std::string& file, int side) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const char* const options[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
  GDALDatasetUniquePtr ds(driver ? driver->Create(file.c_str(), side, side, 3, GDT_Byte, const_cast<char**>(options))
                                 : nullptr);
  if (!ds) return false;
  double gt[6] = {0, 20000.0 / side, 0, 20000, 0, -20000.0 / side};
  ds->SetGeoTransform(gt);
  std::vector<uint8_t> row(static_cast<std::size_t>(side));
  for (int band = 1; band <= 3; ++band)
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) row[x] = static_cast<uint8_t>((x * band + y) / 16);
      if (ds->GetRasterBand(band)->RasterIO(GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Byte, 0, 0) != CE_None)
        return false;
    }
  return true;
}

// Copies of the big map: the generator's objects with everything near the
// window taken out, then the small map's objects added, so the window shows
// exactly what it shows on the small map.
bool MakeBig(const std::string& small, const std::string& big, int extra) {
  if (!benchmap::Generate(big, Rsc(), extra, {}, 2)) return false;
  static const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetUniquePtr from(GDALDataset::Open(small.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
  GDALDatasetUniquePtr to(GDALDataset::Open(big.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
  OGRLayer* in = from ? from->GetLayerByName("objects") : nullptr;
  OGRLayer* out = to ? to->GetLayerByName("objects") : nullptr;
  if (!in || !out) return false;
  // The window is 2.7 x 2.0 km; painting also looks 40 mm (400 m) beyond it
  // for labels that reach in. 2 km round the centre covers both.
  const double half = 2000;
  to->StartTransaction();
  out->SetSpatialFilterRect(kCentre - half, kCentre - half, kCentre + half, kCentre + half);
  std::vector<GIntBig> near;
  for (auto& f : *out) near.push_back(f->GetFID());
  out->SetSpatialFilter(nullptr);
  for (GIntBig fid : near)
    if (out->DeleteFeature(fid) != OGRERR_NONE) return false;
  for (auto& f : *in) {
    OGRFeature copy(out->GetLayerDefn());
    copy.SetFrom(f.get());
    if (out->CreateFeature(&copy) != OGRERR_NONE) return false;
  }
  return to->CommitTransaction() == OGRERR_NONE;
}

// Renders width x height pixels of the whole extent's centre in 1024 x 768
// tiles into one bitmap; returns milliseconds.
double Tiled(HMAP map, int width, int height, long* peakAboveKb, long* bitmapKb) {
  const long before = ResidentKb();
  long peak = before;
  const auto t = Clock::now();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  const MAPRECT whole = Window(map, width, height);
  for (int ty = 0; ty < height; ty += kHeight)
    for (int tx = 0; tx < width; tx += kWidth) {
      p.save();
      p.translate(tx, ty);
      const MAPRECT r{whole.left + tx, whole.top + ty, whole.left + std::min(width, tx + kWidth),
                      whole.top + std::min(height, ty + kHeight)};
      mapPaint95(map, &p, 0, &r);
      p.restore();
      peak = std::max(peak, ResidentKb());
    }
  p.end();
  const double ms = Ms(t);
  *bitmapKb = static_cast<long>(image.sizeInBytes() / 1024);
  *peakAboveKb = peak - before;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  mapZuvEdozasStart();
  mapSetScreenResolution(96);
  GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::string dir = std::string(LOTVEL_BIN_DIR) + "/bench-paint-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  const std::string small = dir + "/small.map", big = dir + "/big.map";
  if (!benchmap::Generate(small, Rsc(), count, {})) return 1;

  HMAP map = mapOpenData(small.c_str(), 0);
  if (!map) return 1;
  // The whole 20 km extent in one window: every object drawn.
  {
    const int scale = static_cast<int>(20000.0 / kHeight / (0.0254 / 96)) + 1;
    SetScale(map, scale);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const MAPRECT r = Window(map, kWidth, kHeight);
    PaintOnce(map, image, r);
    double best = 1e18;
    for (int i = 0; i < 3; ++i) best = std::min(best, PaintOnce(map, image, r).ms);
    std::printf("whole extent 1024x768 at 1:%d: %.1f ms, %.0f objects drawn per ms\n", scale, best, count / best);
  }

  // Tiled renderings at the scale where 10 000 pixels span half the extent.
  {
    SetScale(map, 5000);
    long peak5 = 0, bitmap5 = 0, peak10 = 0, bitmap10 = 0;
    const double t5 = Tiled(map, 5000, 5000, &peak5, &bitmap5);
    const double t10 = Tiled(map, 10000, 10000, &peak10, &bitmap10);
    std::printf("tiled rendering at 1:5000: 5000x5000 %.0f ms (%.2f ms/Mpx), 10000x10000 %.0f ms (%.2f ms/Mpx), "
                "ratio per area %.2f (goal ~1)\n",
                t5, t5 / 25, t10, t10 / 100, (t10 / 100) / (t5 / 25));
    std::printf("peak memory of the 10000x10000 rendering: %.1f MB above what was in use, bitmap %.1f MB, "
                "the rest %.1f MB (one 1024x768 tile is %.1f MB)\n",
                peak10 / 1024.0, bitmap10 / 1024.0, (peak10 - bitmap10) / 1024.0, kWidth * kHeight * 4 / 1048576.0);
  }

  // The generator spreads objects evenly over 20 x 20 km; those near the
  // window (4 x 4 km of the 400 km2) are taken out again.
  if (!MakeBig(small, big, static_cast<int>(count * 9 / (1 - 16.0 / 400)))) return 1;
  HMAP large = mapOpenData(big.c_str(), 0);
  if (!large) return 1;
  const int largeCount = mapGetObjectKeys(large, large, nullptr, 0);
  const int rounds = 41;
  const std::vector<Paint> medians = Medians({map, large}, rounds);
  std::printf("1024x768 at 1:%d on a %d-object map: median %.2f ms over %d paints (processor %.2f ms), %d objects in "
              "the window (goal <= 10 ms)\n",
              kHarbour, count, medians[0].ms, rounds, medians[0].processorMs, VisibleObjects(map));
  std::printf("the same window on a %d-object map (%d in the window): median %.2f ms (processor %.2f ms), ratio %.2f "
              "(processor %.2f; goal <= 1.2)\n",
              largeCount, VisibleObjects(large), medians[1].ms, medians[1].processorMs, medians[1].ms / medians[0].ms,
              medians[1].processorMs / medians[0].processorMs);
  mapCloseData(large);

  const std::string raster = dir + "/under.rsw";
  if (!MakeRaster(raster, 4000) || mapOpenRstForMap(map, raster.c_str(), 0) != 1) return 1;
  const Paint withRaster = Medians({map}, rounds)[0];
  std::printf("the same window over a 4000x4000 compressed raster: median %.2f ms (processor %.2f ms) over %d paints\n",
              withRaster.ms, withRaster.processorMs, rounds);
  mapCloseData(map);
  std::filesystem::remove_all(dir);
  return 0;
}
