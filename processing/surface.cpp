/*
 * Grids soundings into a north-up depth grid with GDAL, and writes such grids to GeoTIFF and reads
 * them back. MakeSurface checks the cell size and sounding count, snaps the grid's edges to
 * multiples of the cell, and swaps the soundings' X north / Y east into GDAL's easting and
 * northing. It then grids them by TIN, or by inverse distance clipped afterwards by
 * KeepInsideHull. WriteGeoTiff and ReadGeoTiff call EnsureGdal first and take the zone's system
 * from ZoneSystem. All of them build their Failure messages from GDAL's last error through
 * GdalReason. A cell without a depth holds Surface::kNoDepth throughout.
 */
#include "surface.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cmath>

#include <boost/geometry.hpp>

#include "sk42system.h"

namespace processing {
namespace {

// The metadata item a surface names its datum in.
constexpr const char* kDatumItem = "VERTICAL_DATUM";

// Callers run CPLErrorReset before the GDAL step, so a message left by an earlier call is not
// reported as this one's reason.
std::string GdalReason(const std::string& fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : fallback;
}

// Traditional axis order makes x the easting and y the northing, matching the geotransform and the
// gridding input.
OGRSpatialReference ZoneSystem(int zone) {
  OGRSpatialReference srs;
  if (srs.importFromWkt(Sk42ZoneWkt(zone).c_str()) != OGRERR_NONE)
    throw Failure("GDAL cannot read the coordinate system of zone " + std::to_string(zone));
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Whether a coordinate system puts the point (east, north) of the zone's
// plane where the zone does: a GeoTIFF spells the system its own way (its
// axes, its numbers' last digits), so the place is compared, not the text.
bool SameSystem(const OGRSpatialReference& srs, int zone, double east, double north) {
  // The copy lets the axis order be set without changing the caller's system.
  OGRSpatialReference theirs(srs);
  theirs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const OGRSpatialReference own = ZoneSystem(zone);
  const std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&theirs, &own));
  double x = east, y = north;
  // A system GDAL cannot transform from, or a point it cannot move, counts as a different system.
  if (!to || !to->Transform(1, &x, &y)) return false;
  // Within a millimetre counts as the same place: a point landing 0.0004 m off still matches.
  return std::abs(x - east) < 1e-3 && std::abs(y - north) < 1e-3;
}

// Cells whose centre lies outside the points' convex hull lose their depth:
// the hull is convex, so each row keeps one stretch between two edges.
void KeepInsideHull(Surface& s, const std::vector<double>& east, const std::vector<double>& north) {
  namespace bg = boost::geometry;
  using Point = bg::model::d2::point_xy<double>;
  bg::model::multi_point<Point> points;
  points.reserve(east.size());
  for (std::size_t i = 0; i < east.size(); ++i) points.emplace_back(east[i], north[i]);
  bg::model::ring<Point> hull;
  // Boost's default ring is closed, its last point repeating the first, so pairs hull[i], hull[i +
  // 1] visit every edge.
  bg::convex_hull(points, hull);
  for (int row = 0; row < s.rows; ++row) {
    // Each row is tested only at its centres' northing.
    const double y = s.north - (row + 0.5) * s.cell;
    // A row the hull misses keeps from > to, so every cell of it is cleared.
    double from = INFINITY, to = -INFINITY;
    for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
      const Point& a = hull[i];
      const Point& b = hull[i + 1];
      if (y < std::min(a.y(), b.y()) || y > std::max(a.y(), b.y())) continue;
      if (a.y() == b.y()) {  // an edge along the row itself
        from = std::min({from, a.x(), b.x()});
        to = std::max({to, a.x(), b.x()});
        continue;
      }
      // For a = (0, 0), b = (10, 20) and y = 5, the edge meets the row at x = 0 + 5 · 10 / 20 =
      // 2.5.
      const double x = a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
      from = std::min(from, x);
      to = std::max(to, x);
    }
    for (int column = 0; column < s.columns; ++column) {
      const double x = s.west + (column + 0.5) * s.cell;
      // Only cells whose centre's easting lies within [from, to] keep their depth; the index is
      // the same one At uses.
      if (!(x >= from && x <= to)) s.depths[static_cast<std::size_t>(row) * s.columns + column] = Surface::kNoDepth;
    }
  }
}

}  // namespace

// A function-local static is initialised once, even across threads, so GDALAllRegister runs on the
// first call only.
void EnsureGdal() {
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
}

// The match is exact and case-sensitive.
std::optional<Method> MethodNamed(const std::string& name) {
  if (name == "tin") return Method::Tin;
  if (name == "idw") return Method::Idw;
  return std::nullopt;
}

// Every method other than Tin is named "idw".
const char* MethodName(Method method) { return method == Method::Tin ? "tin" : "idw"; }

std::string SurfaceName(Method method, double cell) {
  // With Tin and a cell of 5, this gives "TIN, ячейка 5 м".
  return std::string(method == Method::Tin ? "TIN" : "IDW") + ", ячейка " + LevelText(cell) + " м";
}

std::optional<double> Surface::DepthAt(double x, double y) const {
  // x is north and y east. With west 6540000, north 4930205, cell 5, the point (4930100.2,
  // 6540100.2) falls in column 20 and row 20.
  const double column = std::floor((y - west) / cell), row = std::floor((north - x) / cell);
  // The negated test also sends NaN coordinates to nullopt.
  if (!(column >= 0 && column < columns && row >= 0 && row < rows)) return std::nullopt;
  const float d = At(static_cast<int>(column), static_cast<int>(row));
  if (d == kNoDepth) return std::nullopt;
  return d;
}

Surface MakeSurface(const std::vector<Sounding>& soundings, double cell, Method method) {
  // The negated comparison rejects NaN and zero; isfinite rejects infinity.
  if (!(cell > 0) || !std::isfinite(cell)) throw Failure("the cell size must be a positive number of metres");
  if (soundings.size() < 3) throw Failure("a surface needs at least three soundings");
  // GDAL takes the point count as a GUInt32.
  if (soundings.size() > 0xFFFFFFFFu) throw Failure("too many soundings for one surface");
  double south = INFINITY, west = INFINITY, north = -INFINITY, east = -INFINITY;
  for (const Sounding& s : soundings) {
    south = std::min(south, s.x), north = std::max(north, s.x);
    west = std::min(west, s.y), east = std::max(east, s.y);
  }
  Surface surface;
  surface.cell = cell;
  // Edges on whole multiples of the cell, so surfaces of one survey made at
  // one cell size lie on one grid.
  surface.west = std::floor(west / cell) * cell;
  // A north of 4930203.3 at a cell of 5 becomes 4930205.
  surface.north = std::ceil(north / cell) * cell;
  // The 1e-9 stops an extent of a whole number of cells, give or take rounding, from gaining an
  // extra column. One column is kept even when every sounding shares an easting. For example, an
  // extent of 201.7 m from the snapped west edge gives ceil(40.34) = 41 columns.
  const double columns = std::max(1.0, std::ceil((east - surface.west) / cell - 1e-9));
  const double rows = std::max(1.0, std::ceil((surface.north - south) / cell - 1e-9));
  // The product is taken in double, so a huge grid cannot overflow before it is refused.
  if (columns * rows > double(kMaxCells))
    throw Failure("a surface of " + std::to_string(static_cast<long long>(columns)) + " x " +
                  std::to_string(static_cast<long long>(rows)) + " cells is too large: give a larger cell");
  surface.columns = static_cast<int>(columns);
  surface.rows = static_cast<int>(rows);

  // GDAL's easting and northing.
  std::vector<double> px(soundings.size()), py(soundings.size()), pz(soundings.size());
  for (std::size_t i = 0; i < soundings.size(); ++i) {
    px[i] = soundings[i].y;
    py[i] = soundings[i].x;
    pz[i] = soundings[i].depth;
  }
  // Cells GDAL leaves without a value keep kNoDepth.
  surface.depths.assign(static_cast<std::size_t>(surface.columns) * surface.rows, Surface::kNoDepth);
  // The grid's far edges lie on whole cells and may lie beyond the soundings.
  const double eastEdge = surface.west + surface.columns * cell, southEdge = surface.north - surface.rows * cell;
  CPLErr done = CE_Failure;
  // Cleared so that GdalReason reports only this gridding's error.
  CPLErrorReset();
  if (method == Method::Tin) {
    GDALGridLinearOptions o{};
    o.nSizeOfStructure = sizeof o;
    o.dfRadius = 0;  // outside the triangles (the hull): no depth, never a neighbour's
    o.dfNoDataValue = Surface::kNoDepth;
    // Rows from the north: from the north edge down to the south one.
    done = GDALGridCreate(GGA_Linear, &o, static_cast<GUInt32>(px.size()), px.data(), py.data(), pz.data(),
                          surface.west, eastEdge, surface.north, southEdge, static_cast<GUInt32>(surface.columns),
                          static_cast<GUInt32>(surface.rows), GDT_Float32, surface.depths.data(), nullptr, nullptr);
  } else {
    // Each cell takes the inverse-square-weighted mean of up to 12 soundings within ten cells (50
    // m at a cell of 5). A cell with none in reach gets kNoDepth.
    GDALGridInverseDistanceToAPowerNearestNeighborOptions o{};
    o.nSizeOfStructure = sizeof o;
    o.dfPower = 2;
    o.dfRadius = 10 * cell;
    o.dfSmoothing = 0;
    o.nMaxPoints = 12;
    o.nMinPoints = 1;
    o.dfNoDataValue = Surface::kNoDepth;
    done = GDALGridCreate(GGA_InverseDistanceToAPowerNearestNeighbor, &o, static_cast<GUInt32>(px.size()), px.data(),
                          py.data(), pz.data(), surface.west, eastEdge, surface.north, southEdge,
                          static_cast<GUInt32>(surface.columns), static_cast<GUInt32>(surface.rows), GDT_Float32,
                          surface.depths.data(), nullptr, nullptr);
    // Inverse distance fills cells beyond the hull that lie within the radius, so those are
    // cleared here, and only after a successful gridding.
    if (done == CE_None) KeepInsideHull(surface, px, py);
  }
  if (done != CE_None) throw Failure("GDAL could not grid the soundings: " + GdalReason("no reason given"));
  return surface;
}

void WriteGeoTiff(const Surface& surface, int zone, const std::string& path, const std::string& description) {
  EnsureGdal();
  // Checked before Create, which would otherwise replace an existing file.
  if (::access(path.c_str(), F_OK) == 0) throw Failure(path + " already exists");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) throw Failure("GDAL has no GeoTIFF driver");
  // PREDICTOR=3 is GeoTIFF's floating-point predictor, suited to Float32 depths under deflate.
  const char* const options[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES", nullptr};
  CPLErrorReset();
  GDALDatasetUniquePtr ds(driver->Create(path.c_str(), surface.columns, surface.rows, 1, GDT_Float32,
                                         const_cast<char**>(options)));
  if (!ds) throw Failure("cannot write " + path + ": " + GdalReason("GDAL refused"));
  // Closes the dataset before unlinking, so no partly written file is left. Because it throws,
  // nothing after a fail call runs.
  auto fail = [&](const std::string& why) {
    ds.reset();
    ::unlink(path.c_str());
    throw Failure("cannot write " + path + ": " + why);
  };
  // The origin is the north-west corner, and the pixel height is negative because rows run south.
  double transform[6] = {surface.west, surface.cell, 0, surface.north, 0, -surface.cell};
  ds->SetGeoTransform(transform);
  // Zone 0 writes no coordinate system at all.
  if (zone > 0) {
    const OGRSpatialReference srs = ZoneSystem(zone);
    if (ds->SetSpatialRef(&srs) != CE_None) fail(GdalReason("the coordinate system is refused"));
  }
  if (!surface.datum.empty()) ds->SetMetadataItem(kDatumItem, surface.datum.c_str());
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(Surface::kNoDepth);
  band->SetUnitType("m");
  band->SetDescription(description.c_str());
  if (band->RasterIO(GF_Write, 0, 0, surface.columns, surface.rows, const_cast<float*>(surface.depths.data()),
                     surface.columns, surface.rows, GDT_Float32, 0, 0, nullptr) != CE_None)
    fail(GdalReason("GDAL refused the depths"));
  CPLErrorReset();
  // Closing the dataset flushes it to disk. Errors during the flush show only as the last error
  // type, hence the reset before and the check after.
  ds.reset();
  if (CPLGetLastErrorType() == CE_Failure) {
    ::unlink(path.c_str());
    throw Failure("cannot write " + path + ": " + GdalReason("GDAL refused"));
  }
}

Surface ReadGeoTiff(const std::string& path, int zone) {
  EnsureGdal();
  // Checked before Open, so a missing or unreadable file gets its own message.
  if (::access(path.c_str(), R_OK) != 0) throw Failure("cannot read " + path);
  CPLErrorReset();
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds || ds->GetRasterCount() < 1) throw Failure(path + " is no raster GDAL reads: " + GdalReason("unknown format"));
  double t[6];
  // Rotation terms must be zero, the width positive, and the height equal to minus the width
  // within a relative 1e-9: t[1] = 5 with t[5] = -5 passes.
  if (ds->GetGeoTransform(t) != CE_None || t[2] != 0 || t[4] != 0 || !(t[1] > 0) || std::abs(t[1] + t[5]) > 1e-9 * t[1])
    throw Failure(path + " is no north-up grid of square cells");
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  if (zone > 0) {
    // The systems are compared at the grid's centre point.
    if (!srs || !SameSystem(*srs, zone, t[0] + t[1] * ds->GetRasterXSize() / 2, t[3] + t[5] * ds->GetRasterYSize() / 2))
      throw Failure(path + " does not lie in the map's coordinate system (SK-42 zone " + std::to_string(zone) + ")");
  } else if (srs && !srs->IsEmpty()) {
    // A zone-0 map refuses any non-empty coordinate system.
    throw Failure(path + " has a coordinate system; the map lies on a plane of its own");
  }
  Surface s;
  s.west = t[0];
  s.north = t[3];
  s.cell = t[1];
  s.columns = ds->GetRasterXSize();
  s.rows = ds->GetRasterYSize();
  if (double(s.columns) * s.rows > double(kMaxCells)) throw Failure(path + " is too large a grid");
  if (const char* datum = ds->GetMetadataItem(kDatumItem)) s.datum = datum;
  GDALRasterBand* band = ds->GetRasterBand(1);
  s.depths.resize(static_cast<std::size_t>(s.columns) * s.rows);
  if (band->RasterIO(GF_Read, 0, 0, s.columns, s.rows, s.depths.data(), s.columns, s.rows, GDT_Float32, 0, 0,
                     nullptr) != CE_None)
    throw Failure("cannot read " + path + ": " + GdalReason("GDAL refused"));
  int hasNodata = 0;
  const double nodata = band->GetNoDataValue(&hasNodata);
  // The declared nodata value, a NaN nodata matched by NaN cells (NaN never equals itself), and
  // any non-finite depth all become kNoDepth, so readers test that one value only.
  for (float& d : s.depths)
    if ((hasNodata && (d == static_cast<float>(nodata) || (std::isnan(nodata) && std::isnan(d)))) || !std::isfinite(d))
      d = Surface::kNoDepth;
  return s;
}

}  // namespace processing
