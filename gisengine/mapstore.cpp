/*
 * Keeps a vector map as a GeoPackage file and mirrors its objects in memory. Open loads the
 * passport row and every object row into compact records, one shared array of points, numbered
 * side slots (Extra) for parts, texts and semantics, and a two-half R-tree of float boxes. Commit
 * and Delete write the row, with its log and queue rows where those exist, in one SQLite
 * transaction and change memory only after it commits; a failed batch is undone by reloading from
 * the file. Dead points and records are compacted past a slack, and readers poll changes through
 * revisions.
 */
#include "mapstore.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "sk42system.h"
#include "checkpoint.h"

namespace gis {
namespace {

// Point indices are 32 bits.
constexpr std::size_t kMaxPoints = std::numeric_limits<uint32_t>::max();
// Points and records of changed or deleted objects are given back once they
// outnumber the live ones and these many more.
constexpr std::size_t kPointSlack = 16384;
constexpr std::size_t kRecordSlack = 4096;

// These names must match the literal layer names the file-kind check looks for.
constexpr const char* kObjects = "objects";
constexpr const char* kPassport = "lotvel_passport";
constexpr const char* kLog = "lotvel_log";
constexpr const char* kQueue = "lotvel_queue";
constexpr int kFormatVersion = 1;

// Any entry stat can see counts, a folder included; a failed stat counts as absent.
bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Plane coordinates the engine accepts: well within what pictures and
// conversions can carry.
bool Finite(double v) { return v == v && v > -1e12 && v < 1e12; }

// Runs a statement through GDAL's SQL layer and frees any result set; failures are not reported.
void Pragma(GDALDataset& ds, const char* sql) {
  if (OGRLayer* r = ds.ExecuteSQL(sql, nullptr, nullptr)) ds.ReleaseResultSet(r);
}

// Write-ahead log with a full sync at every commit: a returned commit
// survives a killed process and a power cut.
void MakeDurable(GDALDataset& ds) {
  // Open applies these only to a map opened for writing.
  Pragma(ds, "PRAGMA journal_mode=WAL");
  Pragma(ds, "PRAGMA synchronous=FULL");
  // The log is cut back to this size when it starts over after a checkpoint.
  Pragma(ds, ("PRAGMA journal_size_limit=" + std::to_string(Checkpointer::kLogSizeLimit)).c_str());
}

// OGR geometry x is east (plane Y), y is north (plane X).
std::unique_ptr<OGRLineString> LineOf(const std::vector<PlanePoint>& part, bool ring) {
  // A ring for polygon parts, so OGRPolygon can take it; setNumPoints sizes the line once, and
  // each point goes in as (east, north), that is (plane y, plane x).
  std::unique_ptr<OGRLineString> line(ring ? new OGRLinearRing : new OGRLineString);
  line->setNumPoints(static_cast<int>(part.size()), FALSE);
  for (std::size_t i = 0; i < part.size(); ++i) line->setPoint(static_cast<int>(i), part[i].y, part[i].x);
  return line;
}

// Points of all parts of an object.
std::size_t PointCount(const ObjectData& o) {
  std::size_t total = 0;
  for (const auto& part : o.parts) total += part.size();
  return total;
}

// The OGR type follows the localization: a mark with exactly one point becomes a Point, a square a
// Polygon whose first part is the outer ring and the rest its holes, anything else a LineString
// for one part or a MultiLineString. An object with no points gets null, read back as one empty
// part; e.g. a mark with two points is written as a LineString.
std::unique_ptr<OGRGeometry> GeometryOf(const ObjectData& o) {
  if (PointCount(o) == 0) return nullptr;
  if (o.local == LOCAL_MARK && o.parts.size() == 1 && o.parts[0].size() == 1)
    return std::make_unique<OGRPoint>(o.parts[0][0].y, o.parts[0][0].x);
  if (o.local == LOCAL_SQUARE) {
    auto polygon = std::make_unique<OGRPolygon>();
    for (const auto& part : o.parts) {
      auto ring = LineOf(part, true);
      polygon->addRingDirectly(static_cast<OGRLinearRing*>(ring.release()));
    }
    return polygon;
  }
  if (o.parts.size() == 1) return LineOf(o.parts[0], false);
  auto multi = std::make_unique<OGRMultiLineString>();
  for (const auto& part : o.parts) multi->addGeometryDirectly(LineOf(part, false).release());
  return multi;
}

// Swaps OGR's (east, north) back to plane (north, east); the reserve keeps repeated appends from
// reallocating point by point.
void AppendCurve(const OGRSimpleCurve& c, std::vector<PlanePoint>& points) {
  const int n = c.getNumPoints();
  points.reserve(points.size() + n);
  for (int i = 0; i < n; ++i) {
    const PlanePoint p{c.getY(i), c.getX(i)};
    if (Finite(p.x) && Finite(p.y)) points.push_back(p);  // a damaged file's points are not drawable
  }
}

void AppendPoint(const OGRPoint& p, std::vector<PlanePoint>& points) {
  if (!p.IsEmpty() && Finite(p.getY()) && Finite(p.getX())) points.push_back({p.getY(), p.getX()});
}

// Appends the points of every part of the geometry and the end of each part
// (counted from `base`); an object without a geometry has one empty part.
void AppendParts(const OGRGeometry* g, std::vector<PlanePoint>& points, std::vector<uint32_t>& ends, std::size_t base) {
  // Each end is an offset from the object's first point, so ends stay valid when CompactPoints
  // moves the object; e.g. base 100, a line of 5 points then one of 3 gives ends 5 and 8.
  auto close = [&] { ends.push_back(static_cast<uint32_t>(points.size() - base)); };
  const std::size_t before = ends.size();
  switch (g ? wkbFlatten(g->getGeometryType()) : wkbNone) {
    case wkbPoint:
      AppendPoint(*g->toPoint(), points);
      close();
      break;
    case wkbLineString:
      AppendCurve(*g->toLineString(), points);
      close();
      break;
    case wkbPolygon:
      if (const auto* ring = g->toPolygon()->getExteriorRing()) {
        AppendCurve(*ring, points);
        close();
        for (int i = 0; i < g->toPolygon()->getNumInteriorRings(); ++i) {
          AppendCurve(*g->toPolygon()->getInteriorRing(i), points);
          close();
        }
      }
      break;
    // All points of a multipoint go into a single part.
    case wkbMultiPoint:
      for (const auto* p : *g->toMultiPoint()) AppendPoint(*p, points);
      close();
      break;
    case wkbMultiLineString:
      for (const auto* line : *g->toMultiLineString()) {
        AppendCurve(*line, points);
        close();
      }
      break;
    case wkbMultiPolygon:
      // Each polygon's rings become further parts of the same object; a polygon without an outer
      // ring adds one empty part through the recursion's own fallback.
      for (const auto* polygon : *g->toMultiPolygon()) AppendParts(polygon, points, ends, base);
      break;
    default:
      break;  // a geometry of a kind we never write: the object keeps no points
  }
  // Nothing was closed (no geometry, an empty polygon, an unknown type): one empty part is
  // recorded, so every object has at least one.
  if (ends.size() == before) close();
}

// These three readers turn a missing column (index below 0), an unset field and a null field alike
// into the fallback, so a file lacking a column reads as defaults.
std::string Text(const OGRFeature& f, int field) {
  if (field < 0 || !f.IsFieldSetAndNotNull(field)) return {};
  return f.GetFieldAsString(field);
}

int Int(const OGRFeature& f, int field, int fallback = 0) {
  if (field < 0 || !f.IsFieldSetAndNotNull(field)) return fallback;
  return f.GetFieldAsInteger(field);
}

double Real(const OGRFeature& f, int field, double fallback = 0) {
  if (field < 0 || !f.IsFieldSetAndNotNull(field)) return fallback;
  return f.GetFieldAsDouble(field);
}

// The highest object key of a map, 0 when there are none (or it cannot tell).
std::size_t HighestKey(GDALDataset& ds) {
  // SQLite answers MAX over the primary key from the key's tree; a key outside 1..INT32_MAX gives
  // 0, and LoadObjects then reserves nothing ahead.
  OGRLayer* r = ds.ExecuteSQL("SELECT MAX(objkey) FROM objects", nullptr, nullptr);
  if (!r) return 0;
  OGRFeatureUniquePtr f(r->GetNextFeature());
  const GIntBig key = f && f->IsFieldSetAndNotNull(0) ? f->GetFieldAsInteger64(0) : 0;
  ds.ReleaseResultSet(r);
  return key > 0 && key <= std::numeric_limits<int32_t>::max() ? static_cast<std::size_t>(key) : 0;
}

void AddField(OGRLayer* layer, const char* name, OGRFieldType type) {
  OGRFieldDefn field(name, type);
  // The throw carries the field's name and unwinds Create, which removes the half-made file.
  if (layer->CreateField(&field) != OGRERR_NONE) throw MapError(Msg::WriteFailed, name);
}


// A random (version 4) UUID, lower-case hex.
std::string NewUid() {
  // Each random draw supplies four bytes, lowest first; byte 6 then gets version 4 in its high
  // nibble and byte 8 the variant bits 10, and the hex is grouped 8-4-4-4-12 by dashes before
  // bytes 4, 6, 8 and 10.
  std::random_device random;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const unsigned v = random();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char digits[] = "0123456789abcdef";
  std::string uid;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
    uid += digits[b[i] >> 4];
    uid += digits[b[i] & 15];
  }
  return uid;
}

// Rounds toward minus infinity when narrowing: e.g. 0.1 converts to a float slightly above 0.1, so
// the next float below is taken. Up mirrors it, so a float box built from both always contains the
// double box.
float Down(double v) {
  float f = static_cast<float>(v);
  return f > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float Up(double v) {
  float f = static_cast<float>(v);
  return f < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// The index holds float boxes; widening outward means a query never misses an object whose double
// box touches it, at the cost of an occasional extra hit.
VectorMap::Box OutwardBox(double x1, double y1, double x2, double y2) {
  return VectorMap::Box({Down(x1), Down(y1)}, {Up(x2), Up(y2)});
}

}  // namespace

// Lets DatasetPtr close a dataset through GDALClose, which also flushes it.
void DatasetCloser::operator()(GDALDataset* ds) const { GDALClose(ds); }

// Only the GPKG driver is offered, so a file of another format gives null instead of being read by
// some other driver.
DatasetPtr OpenGeoPackage(const std::string& path, bool update) {
  EnsureGdal();
  static const char* const drivers[] = {"GPKG", nullptr};
  // Paths under /vsi would go to GDAL's virtual file systems, archives and network included; they
  // give null.
  if (path.rfind("/vsi", 0) == 0) return nullptr;  // local files only
  const unsigned flags = GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
  // Reading a map in write-ahead-log mode makes SQLite put a log and its
  // index beside it, and a reader that may not write leaves them there. With
  // no log or journal beside the file, the file is all there is to read:
  // opened immutable, nothing is made.
  const bool alone = !update && !FileExists(path + "-wal") && !FileExists(path + "-journal");
  static const char* const immutable[] = {"IMMUTABLE=YES", nullptr};
  return DatasetPtr(GDALDataset::Open(path.c_str(), flags, drivers, alone ? immutable : nullptr, nullptr));
}

// A batch still open when the map goes is rolled back, never committed.
VectorMap::~VectorMap() {
  if (batch_) ds_->RollbackTransaction();
}

// Builds a new file with the objects, passport and log tables, writes the passport as row 1,
// flushes and closes it; nothing stays open, the result is only the file. A throw once the file
// exists closes the dataset and unlinks the file, so a failed create leaves nothing behind.
void VectorMap::Create(const std::string& path, const Passport& passport) {
  std::error_code ec;
  if (path.empty())
    throw MapError(Msg::BadParameters, Language() == 1 ? "no file name given" : "не задано имя файла");
  // A trailing slash or an existing folder is refused before GDAL tries to make a file there.
  if (path.back() == '/' || std::filesystem::is_directory(path, ec))
    throw MapError(Msg::BadParameters,  // a folder is no map name
                   path + (Language() == 1 ? ": a folder, not a file name" : ": это папка, а не имя файла"));
  // An existing file is never overwritten.
  if (FileExists(path)) throw MapError(Msg::FileExists, path);
  // Cleared so the check after FlushCache sees only errors from this creation.
  CPLErrorReset();
  EnsureGdal();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (!driver) throw MapError(Msg::WriteFailed, path);
  const char* const options[] = {"ADD_GPKG_OGR_CONTENTS=NO", nullptr};
  VectorMap map;
  map.path_ = path;
  map.passport_ = passport;
  // A passport without a uid gets a fresh one here; Open stamps one into older files lacking it.
  if (map.passport_.uid.empty()) map.passport_.uid = NewUid();
  map.ds_.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(options)));
  if (!map.ds_) throw MapError(Msg::WriteFailed, path);
  try {
    // A zone map declares SK-42 with the survey's own shift to WGS-84, so
    // other GIS place it where the survey does.
    std::unique_ptr<OGRSpatialReference> srs;
    if (passport.zone > 0) {
      srs = std::make_unique<OGRSpatialReference>();
      // A refused WKT leaves the layer without a spatial reference; the zone still goes into the
      // passport.
      if (srs->importFromWkt(Sk42ZoneWkt(passport.zone).c_str()) != OGRERR_NONE) srs.reset();
    }
    // objkey becomes the integer primary key holding object keys; no spatial index is made in the
    // file, as the map keeps its own in memory.
    const char* const layerOptions[] = {"FID=objkey", "GEOMETRY_NAME=geom", "SPATIAL_INDEX=NO", nullptr};
    map.objects_ = map.ds_->CreateLayer(kObjects, srs.get(), wkbUnknown, const_cast<char**>(layerOptions));
    if (!map.objects_) throw MapError(Msg::WriteFailed, path);
    AddField(map.objects_, "code", OFTInteger);
    AddField(map.objects_, "local", OFTInteger);
    AddField(map.objects_, "layer", OFTInteger);
    AddField(map.objects_, "sheet", OFTString);
    AddField(map.objects_, "text", OFTString);
    AddField(map.objects_, "texts", OFTString);
    AddField(map.objects_, "bot_scale", OFTInteger);
    AddField(map.objects_, "top_scale", OFTInteger);
    AddField(map.objects_, "semantics", OFTString);

    // wkbNone: attribute tables without a geometry column.
    map.passportLayer_ = map.ds_->CreateLayer(kPassport, nullptr, wkbNone, nullptr);
    if (!map.passportLayer_) throw MapError(Msg::WriteFailed, path);
    for (const char* name :
         {"kind", "title", "nomenclature", "sheet_name", "header_name", "classifier", "projection", "map_uid"})
      AddField(map.passportLayer_, name, OFTString);
    for (const char* name : {"format_version", "scale", "map_type", "zone", "site_kind", "epsg", "has_border"})
      AddField(map.passportLayer_, name, OFTInteger);
    for (const char* name : {"parallel1", "parallel2", "parallel3", "parallel4", "corner1_x", "corner1_y",
                             "corner2_x", "corner2_y", "corner3_x", "corner3_y", "corner4_x", "corner4_y",
                             "border_x1", "border_y1", "border_x2", "border_y2"})
      AddField(map.passportLayer_, name, OFTReal);

    map.logLayer_ = map.ds_->CreateLayer(kLog, nullptr, wkbNone, nullptr);
    if (!map.logLayer_) throw MapError(Msg::WriteFailed, path);
    AddField(map.logLayer_, "time", OFTString);
    AddField(map.logLayer_, "objkey", OFTInteger);
    AddField(map.logLayer_, "action", OFTString);
    // create=true makes the passport row, FID 1, through CreateFeature.
    map.WritePassport(true);
    map.ds_->FlushCache();
    // A failure GDAL recorded anywhere since the reset fails the whole creation, even if each call
    // returned success.
    if (CPLGetLastErrorType() == CE_Failure) throw MapError(Msg::WriteFailed, path);
    // Closed here so the file is complete on disk before Create returns.
    map.ds_.reset();
  } catch (...) {
    map.ds_.reset();
    ::unlink(path.c_str());
    throw;
  }
}

// Fills one feature with every passport field and FID 1; create inserts that row, otherwise it
// replaces the existing row whole. A zone map records EPSG 28400 + zone and an SK-42 projection
// name, a plane map 0 and plane. An update's failure is classified by FailureReason.
void VectorMap::WritePassport(bool create) {
  const Passport& p = passport_;
  OGRFeature f(passportLayer_->GetLayerDefn());
  f.SetField("kind", p.kind.c_str());
  f.SetField("title", p.title.c_str());
  f.SetField("nomenclature", p.nomenclature.c_str());
  f.SetField("sheet_name", p.sheetName.c_str());
  f.SetField("header_name", p.headerName.c_str());
  f.SetField("classifier", p.classifier.c_str());
  f.SetField("projection", p.zone > 0 ? "SK-42 Gauss-Kruger" : "plane");
  f.SetField("format_version", kFormatVersion);
  f.SetField("scale", p.scale);
  f.SetField("map_type", p.mapType);
  f.SetField("zone", p.zone);
  f.SetField("site_kind", p.siteKind);
  f.SetField("epsg", p.zone > 0 ? 28400 + p.zone : 0);
  f.SetField("has_border", p.hasBorder ? 1 : 0);
  for (int i = 0; i < 4; ++i) {
    f.SetField(("parallel" + std::to_string(i + 1)).c_str(), p.parallels[i]);
    f.SetField(("corner" + std::to_string(i + 1) + "_x").c_str(), p.corners[i].x);
    f.SetField(("corner" + std::to_string(i + 1) + "_y").c_str(), p.corners[i].y);
  }
  f.SetField("border_x1", p.border.x1);
  f.SetField("border_y1", p.border.y1);
  f.SetField("border_x2", p.border.x2);
  f.SetField("border_y2", p.border.y2);
  if (!p.uid.empty()) f.SetField("map_uid", p.uid.c_str());
  f.SetFID(1);
  const OGRErr err = create ? passportLayer_->CreateFeature(&f) : passportLayer_->SetFeature(&f);
  if (err != OGRERR_NONE) throw MapError(create ? Msg::WriteFailed : FailureReason(), path_);
}

// Records device, inode and canonical path; a file stat cannot see yields zeros and no path, which
// SameFile never matches.
FileIdentity FileIdentity::Of(const std::string& path) {
  FileIdentity id;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  if (!ec) id.canonical = canonical.string();
  return id;
}

// Equal device and inode make two names one file, a hard link included; equal non-empty canonical
// paths also count.
bool FileIdentity::SameFile(const FileIdentity& other) const {
  if ((device || inode) && device == other.device && inode == other.inode) return true;
  return !canonical.empty() && canonical == other.canonical;
}

// Opens for update when the process may write the file, else read-only; checks the required layers
// and columns, loads the passport and every object, and for a writable map with an SQLite handle
// starts a Checkpointer. identity_ is taken first, so later writes can tell whether the path still
// names this file.
std::unique_ptr<VectorMap> VectorMap::Open(const std::string& path) {
  if (!FileExists(path)) throw MapError(Msg::FileNotFound, path);
  std::unique_ptr<VectorMap> map(new VectorMap);
  map->path_ = path;
  map->identity_ = FileIdentity::Of(path);
  // A file we may not write is not tried for writing (the try alone would
  // leave SQLite's log beside it).
  if (::access(path.c_str(), W_OK) == 0) map->ds_ = OpenGeoPackage(path, true);
  // No update open: a read-only one instead, and readOnly_ makes every write throw ReadOnly.
  if (!map->ds_) {
    map->ds_ = OpenGeoPackage(path, false);
    map->readOnly_ = true;
  }
  if (!map->ds_) throw MapError(Msg::FileCorrupt, path);
  map->objects_ = map->ds_->GetLayerByName(kObjects);
  map->passportLayer_ = map->ds_->GetLayerByName(kPassport);
  map->logLayer_ = map->ds_->GetLayerByName(kLog);
  // The log layer is optional: AppendLog does nothing without it.
  if (!map->objects_ || !map->passportLayer_) throw MapError(Msg::FileCorrupt, path);
  const OGRFeatureDefn* defn = map->objects_->GetLayerDefn();
  // Only code and local are required of the objects table; every other column reads as its default
  // when absent.
  if (defn->GetFieldIndex("code") < 0 || defn->GetFieldIndex("local") < 0) throw MapError(Msg::FileCorrupt, path);
  if (!map->readOnly_) MakeDurable(*map->ds_);
  // The raw SQLite connection beneath GDAL, used for error codes, the outbox, Exec and
  // checkpoints; where it is null these report failure, queue nothing or do nothing.
  map->db_ = static_cast<sqlite3*>(map->ds_->GetInternalHandle("SQLITE_HANDLE"));
  map->LoadPassport();
  // A file without a uid gets one now in its own transaction; StampUid swallows a failure.
  if (!map->readOnly_ && map->passport_.uid.empty()) map->StampUid();
  map->LoadObjects();
  if (!map->readOnly_)
    if (map->db_) map->checkpointer_ = std::make_unique<Checkpointer>(map->db_, path);
  return map;
}

// Takes the first passport row and refuses the file as corrupt when the kind is neither plan nor
// site, the scale is below 1, the zone lies outside 0..60, or a corner or border coordinate is not
// finite or beyond ±1e12. Missing columns read as defaults: map_type as 5, the rest as 0 or empty.
void VectorMap::LoadPassport() {
  passportLayer_->ResetReading();
  OGRFeatureUniquePtr f(passportLayer_->GetNextFeature());
  // The reading's statement is finished at once: left open, it would keep
  // the file's state as of this read (a write after another program's would
  // be refused), and no checkpoint could copy the log back past it.
  passportLayer_->ResetReading();
  if (!f) throw MapError(Msg::FileCorrupt, path_);
  const OGRFeatureDefn* d = passportLayer_->GetLayerDefn();
  auto idx = [d](const std::string& name) { return d->GetFieldIndex(name.c_str()); };
  Passport& p = passport_;
  p.kind = Text(*f, idx("kind"));
  if (p.kind != "plan" && p.kind != "site") throw MapError(Msg::FileCorrupt, path_);
  p.title = Text(*f, idx("title"));
  p.nomenclature = Text(*f, idx("nomenclature"));
  p.sheetName = Text(*f, idx("sheet_name"));
  p.headerName = Text(*f, idx("header_name"));
  p.classifier = Text(*f, idx("classifier"));
  p.uid = Text(*f, idx("map_uid"));
  p.scale = Int(*f, idx("scale"));
  p.mapType = Int(*f, idx("map_type"), 5);
  p.zone = Int(*f, idx("zone"));
  p.siteKind = Int(*f, idx("site_kind"));
  p.hasBorder = Int(*f, idx("has_border")) != 0;
  if (p.scale < 1 || p.zone < 0 || p.zone > 60) throw MapError(Msg::FileCorrupt, path_);
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    p.parallels[i] = Real(*f, idx("parallel" + n));
    p.corners[i] = {Real(*f, idx("corner" + n + "_x")), Real(*f, idx("corner" + n + "_y"))};
    if (!Finite(p.corners[i].x) || !Finite(p.corners[i].y)) throw MapError(Msg::FileCorrupt, path_);
  }
  p.border = {Real(*f, idx("border_x1")), Real(*f, idx("border_y1")), Real(*f, idx("border_x2")),
              Real(*f, idx("border_y2"))};
  if (!Finite(p.border.x1) || !Finite(p.border.x2) || !Finite(p.border.y1) || !Finite(p.border.y2))
    throw MapError(Msg::FileCorrupt, path_);
}

namespace {

// A column of the objects table, read from each feature's own field when it
// has the type this library writes (a map read is mostly such reads), else
// through OGR's conversions.
class Column {
 public:
  // own_ holds only when the column exists with the expected type, and reads then take the raw
  // union member directly; otherwise OGR converts, so e.g. a code stored as the text 12 still
  // reads as 12.
  Column(const OGRFeatureDefn& d, const char* name, OGRFieldType type)
      : index_(d.GetFieldIndex(name)), own_(index_ >= 0 && d.GetFieldDefn(index_)->GetType() == type) {}

  int Int(OGRFeature& f, int fallback = 0) const {
    const OGRField* v = Value(f);
    if (!v) return fallback;
    return own_ ? v->Integer : f.GetFieldAsInteger(index_);
  }
  std::string Text(OGRFeature& f) const {
    const OGRField* v = Value(f);
    if (!v) return {};
    return own_ ? v->String : f.GetFieldAsString(index_);
  }

 private:
  // Null for a missing column, an unset field or a null one, which Int and Text turn into the
  // fallback or an empty string.
  const OGRField* Value(OGRFeature& f) const {
    if (index_ < 0) return nullptr;
    const OGRField* v = f.GetRawFieldRef(index_);
    return OGR_RawField_IsUnset(v) || OGR_RawField_IsNull(v) ? nullptr : v;
  }
  int index_;
  bool own_;
};

// The semantics column as the engine writes it, read straight into the
// object's attributes: a flat JSON object of positive integer keys and
// string values. Most of a big map's reading time went into building a
// general JSON tree for it. Anything else (numbers, nesting, a key that is
// no code, a fault) answers false and is left to the general parser, so
// what is taken stays exactly what that parser would take.
bool ReadFlatSemantics(std::string_view text, std::map<int, std::string>& out) {
  // at is the read position shared by the lambdas below; each advances it past what it consumed.
  std::size_t at = 0;
  auto space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  // Exactly four hex digits of either case; fewer left, or a non-digit, answers false. E.g. 00e9
  // gives 0xE9.
  auto hex4 = [&](unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  auto string = [&](std::string& s) {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    s.clear();
    for (;;) {
      // plain runs to the next quote or backslash, so the stretch before it is appended in one
      // piece.
      std::size_t plain = at;
      while (plain < text.size() && text[plain] != '"' && text[plain] != '\\') {
        if (static_cast<unsigned char>(text[plain]) < 0x20) return false;  // JSON wants these escaped
        ++plain;
      }
      // No closing quote before the text ends.
      if (plain == text.size()) return false;
      s.append(text.substr(at, plain - at));
      at = plain + 1;
      if (text[plain] == '"') return true;
      if (at >= text.size()) return false;
      const char e = text[at++];
      switch (e) {
        case '"': case '\\': case '/': s += e; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {  // a pair's first half: the second must follow
            unsigned low = 0;
            if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
            at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          // Encoded as UTF-8 by size: e.g. 0x439, below 0x800, becomes the two bytes 0xD0 0xB9.
          if (cp < 0x80) {
            s += char(cp);
          } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
          } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
          } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
  };
  // Strict UTF-8, as the general parser wants it.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // n is the sequence length read from the lead byte: 1 below 0x80, 2 for C2..DF, 3 for E0..EF,
    // 4 for F0..F4; bytes 80..C1 and F5..FF never lead and fail.
    const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // The second byte rules out what the lead alone cannot: after E0 it must be A0 or more, after
    // ED at most 9F, after F0 90 or more, after F4 at most 8F.
    if (n > 2) {
      const auto c = static_cast<unsigned char>(text[i + 1]);
      if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F))
        return false;  // overlong, a surrogate, beyond U+10FFFF
    }
    i += n;
  }
  // Pairs gather in read and move to out only once the whole text has parsed, so a false answer
  // leaves out untouched for the general parser.
  std::map<int, std::string> read;
  std::string key, value;
  space();
  if (at >= text.size() || text[at++] != '{') return false;
  space();
  // {} is an empty object and gives no attributes.
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      space();
      if (!string(key)) return false;
      char* end = nullptr;
      // A key must be plain decimal digits: strtol would accept a leading space or sign, so those
      // are refused first. E.g. 12 gives 12, while 0, 12a, -3 or a number too big, which strtol
      // clamps, answer false.
      const long code = key.empty() || key.front() == ' ' || key.front() == '+' || key.front() == '-'
                            ? 0
                            : std::strtol(key.c_str(), &end, 10);
      if (!end || *end != 0 || code <= 0 || code > 0x7FFFFFFF) return false;
      space();
      if (at >= text.size() || text[at++] != ':') return false;
      space();
      if (!string(value)) return false;
      // A code given twice ("4" and "04") is the general parser's to settle.
      if (!read.emplace(static_cast<int>(code), value).second) return false;
      space();
      // The text ended after a value without a comma or closing brace.
      if (at >= text.size()) return false;
      if (text[at] == ',') {
        ++at;
        continue;
      }
      if (text[at++] != '}') return false;
      break;
    }
  }
  // Only whitespace may follow the closing brace.
  space();
  if (at != text.size()) return false;
  out = std::move(read);
  return true;
}

}  // namespace

// Streams every row of the objects table straight into records_ and coords_, building an Extra
// only for several parts, texts or semantics. When rows come in ascending key order, which Find's
// binary search needs, the boxes gathered on the way build the index; otherwise records are
// sorted, later duplicates forgotten, and the index built again from the records.
void VectorMap::LoadObjects() {
  const OGRFeatureDefn& d = *objects_->GetLayerDefn();
  const Column code(d, "code", OFTInteger), localization(d, "local", OFTInteger), layer(d, "layer", OFTInteger),
      bot(d, "bot_scale", OFTInteger), top(d, "top_scale", OFTInteger), text(d, "text", OFTString),
      moreTexts(d, "texts", OFTString), semantics(d, "semantics", OFTString);
  // Every object carries its map's sheet name; it is not read back per object.
  const char* const ignored[] = {"sheet", nullptr};
  // The setting stays on the layer until it is cleared after this read.
  objects_->SetIgnoredFields(const_cast<const char**>(ignored));
  // Room for as many objects as the highest key: exact for a map nothing was
  // deleted from, and found in the key's tree at once (a count would read
  // the whole table). Points get room for three each, so that the table is
  // not copied as it grows; what a map of points leaves unused is given back.
  const std::size_t keys = HighestKey(*ds_);
  // E.g. highest key 1000 with 200 objects deleted: room for 1000 records for 800 rows.
  records_.reserve(keys);
  coords_.reserve(3 * keys);
  std::vector<IndexEntry> entries;
  entries.reserve(keys);
  // Rows come in key order; the read goes straight into the records and the
  // points, without an object in between.
  bool inOrder = true;
  Extra extra;
  objects_->ResetReading();
  for (OGRFeatureUniquePtr f(objects_->GetNextFeature()); f; f.reset(objects_->GetNextFeature())) {
    const GIntBig fid = f->GetFID();
    // Keys that are not positive, or too big for an int32, are skipped.
    if (fid <= 0 || fid > std::numeric_limits<int32_t>::max()) continue;
    Record r{};
    r.key = static_cast<int32_t>(fid);
    // A key not above the previous one marks the table as unsorted.
    if (!records_.empty() && records_.back().key >= r.key) inOrder = false;
    r.excode = code.Int(*f);
    const int local = localization.Int(*f);
    // A localization outside 0..5 is read as a line; the layer is clamped into its 16-bit field.
    r.local = static_cast<uint8_t>(local < 0 || local > 5 ? LOCAL_LINE : local);
    r.layer = static_cast<uint16_t>(std::clamp(layer.Int(*f), 0, 65535));
    r.bot = bot.Int(*f);
    r.top = top.Int(*f);
    r.live = 1;
    // first is where this object's points start; AppendParts records part ends relative to it.
    r.first = static_cast<uint32_t>(coords_.size());
    extra.partEnds.clear();
    AppendParts(f->GetGeometryRef(), coords_, extra.partEnds, r.first);
    if (coords_.size() > kMaxPoints) throw std::bad_alloc();  // more than memory could hold anyway
    r.count = static_cast<uint32_t>(coords_.size() - r.first);

    extra.texts.clear();
    extra.semantics.clear();
    std::string first = text.Text(*f);
    const std::string texts = moreTexts.Text(*f);
    // The text column holds the first text and texts a JSON array of the rest; the first is kept,
    // empty too, whenever either has content, so positions stay aligned. A non-string element
    // reads as empty text; a texts value that is no array adds nothing.
    if (!first.empty() || !texts.empty()) {
      extra.texts.push_back(std::move(first));
      const auto more = nlohmann::json::parse(texts, nullptr, false);
      if (more.is_array())
        for (const auto& t : more) extra.texts.push_back(t.is_string() ? t.get<std::string>() : std::string());
    }
    const std::string sem = semantics.Text(*f);
    // The fast reader takes the usual shape; what it refuses goes to nlohmann's parser without
    // exceptions, keeping only positive integer keys with string values. Unparsable text leaves
    // the object without attributes.
    if (!sem.empty() && !ReadFlatSemantics(sem, extra.semantics)) {
      const auto j = nlohmann::json::parse(sem, nullptr, false);
      if (j.is_object())
        for (const auto& [k, v] : j.items()) {
          char* end = nullptr;
          const long code = std::strtol(k.c_str(), &end, 10);
          if (end && *end == 0 && code > 0 && code <= 0x7FFFFFFF && v.is_string())
            extra.semantics[static_cast<int>(code)] = v.get<std::string>();
        }
    }
    // std::exchange hands the buffers to the slot and leaves extra empty for the next row; slot
    // numbers start at 1, so 0 means none.
    if (extra.partEnds.size() > 1 || !extra.texts.empty() || !extra.semantics.empty())
      r.extra = KeepExtra(std::exchange(extra, Extra{}), 0);
    records_.push_back(r);
    // The box while the points are at hand.
    if (r.count > 0) entries.emplace_back(BoxOf(r), static_cast<uint32_t>(records_.size() - 1));
  }
  objects_->ResetReading();  // no read left standing (see LoadPassport)
  objects_->SetIgnoredFields(nullptr);
  // Given back only when over half again as much room as used is reserved: e.g. 1000 points in
  // room for 3000 shrink, in room for 1400 do not.
  if (coords_.capacity() > coords_.size() + coords_.size() / 2) coords_.shrink_to_fit();
  if (inOrder) {
    index_.Build(std::move(entries));
    return;
  }
  // Not from a writer of ours: sorted by key, a repeated key read once.
  std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < records_.size(); ++i)
    if (records_[i].key == records_[i - 1].key) Forget(records_[i]);
  // Sorting moved the records, so the boxes gathered in read order would name wrong positions; the
  // index is built anew.
  BuildIndex();
}

// A fresh index over every record with points; dead records have count 0 and are left out. Entries
// name positions in records_, so the index must be rebuilt whenever records are inserted, erased
// or reordered.
void VectorMap::BuildIndex() {
  std::vector<IndexEntry> entries;
  entries.reserve(records_.size() - deadRecords_);
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].count > 0) entries.emplace_back(BoxOf(records_[i]), static_cast<uint32_t>(i));
  index_.Build(std::move(entries));
}

namespace {

// The box's least second coordinate, plane y, which points east: its western edge.
float WestEdge(const VectorMap::Box& b) { return b.min_corner().get<1>(); }

}  // namespace

// nth_element puts the median west edge in the middle and no greater edge before it; split_ takes
// that edge, and each half is packed into its own tree. With no entries split_ keeps its value and
// both trees come out empty.
void VectorMap::SpatialIndex::Build(std::vector<IndexEntry> entries) {
  pending_.clear();
  const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
  if (middle != entries.end()) {
    std::nth_element(entries.begin(), middle, entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return WestEdge(a.first) < WestEdge(b.first); });
    split_ = WestEdge(middle->first);
  }
  // Big maps: the west half on a thread of its own meanwhile.
  std::future<Tree> west;
  // From 65536 entries the west tree is built on another thread while this one builds the east;
  // entries and middle, captured by reference, outlive it because get() runs before Build returns.
  if (entries.size() >= 65536)
    west = std::async(std::launch::async, [&] { return Tree(entries.begin(), middle); });
  halves_[1] = Tree(middle, entries.end());
  halves_[0] = west.valid() ? west.get() : Tree(entries.begin(), middle);
}

// An entry whose west edge is below split_ goes to the west tree, any other to the east.
VectorMap::SpatialIndex::Tree& VectorMap::SpatialIndex::HalfOf(const IndexEntry& e) {
  return halves_[WestEdge(e.first) < split_ ? 0 : 1];
}

// During a batch entries wait in pending_ and reach the trees at Flush.
void VectorMap::SpatialIndex::Insert(const IndexEntry& e) {
  if (deferred_)
    pending_.push_back(e);
  else
    HalfOf(e).insert(e);
}

// The tree the entry's edge chooses is tried first; failing that, a pending entry with the same
// record position and an equal box is removed by moving the last one into its place, as pending_'s
// order does not matter.
void VectorMap::SpatialIndex::Remove(const IndexEntry& e) {
  if (HalfOf(e).remove(e) > 0 || pending_.empty()) return;
  // An object of the open batch changed or deleted again: mostly one of the
  // last written.
  const auto it = std::find_if(pending_.rbegin(), pending_.rend(), [&](const IndexEntry& p) {
    return p.second == e.second && boost::geometry::equals(p.first, e.first);
  });
  if (it == pending_.rend()) return;
  *it = pending_.back();
  pending_.pop_back();
}

// Ends deferral. Fewer pending entries than a quarter of those in the trees are inserted one by
// one, more trigger a full rebuild; e.g. 100 pending against 1000 stored are inserted, 300 against
// 1000 rebuild.
void VectorMap::SpatialIndex::Flush() {
  deferred_ = false;
  if (pending_.empty()) return;
  const std::size_t inTrees = halves_[0].size() + halves_[1].size();
  if (pending_.size() * 4 < inTrees) {
    for (const IndexEntry& e : pending_) HalfOf(e).insert(e);
    pending_.clear();
    return;
  }
  std::vector<IndexEntry> entries = std::move(pending_);
  // Set explicitly: a moved-from vector is only valid, with unspecified contents.
  pending_ = {};
  entries.reserve(entries.size() + inTrees);
  for (Tree& tree : halves_) {
    entries.insert(entries.end(), tree.begin(), tree.end());
    tree = Tree();  // given back before the new ones are packed
  }
  Build(std::move(entries));
}

// Reserves room for one more record, one Extra if none is free, and points more points, before
// Commit's transaction runs, so adding them after the commit needs no growing of these arrays.
// Past the 32-bit point limit it compacts dead points first, then throws bad_alloc.
void VectorMap::MakeRoom(std::size_t points) {
  if (points > kMaxPoints) throw std::bad_alloc();
  if (coords_.size() + points > kMaxPoints) CompactPoints();
  if (coords_.size() + points > kMaxPoints) throw std::bad_alloc();
  // Grown by halves at least, so that appending stays cheap.
  auto grow = [](auto& v, std::size_t more) {
    // E.g. capacity 1000, full, 10 more needed: reserve max(1010, 1000 + 500 + 16) = 1516.
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, v.capacity() + v.capacity() / 2 + 16));
  };
  grow(coords_, points);
  grow(records_, 1);
  if (freeExtras_.empty()) grow(extras_, 1);
}

// Writes the object's points and returns where they start. A live old record with at least as many
// points is overwritten in place and the surplus counted dead; otherwise the points are appended
// and all old ones count dead. E.g. old 10, new 7: place kept, 3 dead; new 12: appended, 10 dead.
uint32_t VectorMap::PlacePoints(const ObjectData& o, Record* old) {
  const std::size_t total = PointCount(o);
  std::size_t first = coords_.size();
  if (old && total <= old->count) {
    first = old->first;  // the object keeps its place
    deadPoints_ += old->count - total;
  } else if (old) {
    deadPoints_ += old->count;
  }
  std::size_t at = first;
  for (const auto& part : o.parts) {
    if (at == coords_.size()) {
      coords_.insert(coords_.end(), part.begin(), part.end());
    } else {
      std::copy(part.begin(), part.end(), coords_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    at += part.size();
  }
  return static_cast<uint32_t>(first);
}

// Stores e in the given 1-based slot, else a freed one, else a new one at the end, and returns its
// number, so 0 never names a slot.
uint32_t VectorMap::KeepExtra(Extra&& e, uint32_t slot) {
  if (slot == 0 && !freeExtras_.empty()) {
    slot = freeExtras_.back();
    freeExtras_.pop_back();
  }
  if (slot == 0) {
    extras_.push_back(std::move(e));
    return static_cast<uint32_t>(extras_.size());
  }
  extras_[slot - 1] = std::move(e);
  return slot;
}

// Empties the slot and lists it for reuse; the caller must clear its own reference to it.
void VectorMap::DropExtra(uint32_t slot) {
  extras_[slot - 1] = Extra{};
  freeExtras_.push_back(slot);
}

// Marks a record dead but keeps it in records_, so sorting and index positions stay valid: its
// points count dead, its Extra is freed, and count 0 keeps it out of index builds. Forgetting
// twice does nothing.
void VectorMap::Forget(Record& r) {
  if (!r.live) return;
  deadPoints_ += r.count;
  if (r.extra) DropExtra(r.extra);
  r.count = 0;
  r.extra = 0;
  r.live = 0;
  ++deadRecords_;
}

void VectorMap::CompactPointsIfSparse() {
  // E.g. 40000 points, 30000 dead: 30000 > 10000 + 16384, so they are compacted.
  if (deadPoints_ > coords_.size() - deadPoints_ + kPointSlack) CompactPoints();
}

// Copies each record's points, in records_ order, into a new array and points first at the copy;
// records with count 0 own none. Views handed out earlier point into the old array.
void VectorMap::CompactPoints() {
  const std::size_t live = coords_.size() - deadPoints_;
  std::vector<PlanePoint> kept;
  kept.reserve(live + live / 4);
  for (Record& r : records_) {
    if (r.count == 0) continue;
    const auto begin = coords_.begin() + r.first;
    r.first = static_cast<uint32_t>(kept.size());
    kept.insert(kept.end(), begin, begin + r.count);
  }
  coords_.swap(kept);
  deadPoints_ = 0;
}

void VectorMap::CompactRecords() {
  // Erasing shifts positions, so the index is rebuilt; capacity beyond twice the size plus 16 is
  // given back.
  std::erase_if(records_, [](const Record& r) { return !r.live; });
  deadRecords_ = 0;
  if (records_.capacity() > 2 * records_.size() + 16) records_.shrink_to_fit();
  BuildIndex();
}

// Copies a committed object into memory under its key. An existing record, live or dead, is
// replaced in place after its index entry goes; a dead one stops counting dead. A key above all
// others is appended; one inside the sorted range is inserted, shifting later positions, so the
// whole index is rebuilt instead of one entry inserted.
void VectorMap::Remember(const ObjectData& o) {
  Record r{};
  r.key = o.key;
  r.excode = o.excode;
  r.bot = o.bot;
  r.top = o.top;
  r.layer = static_cast<uint16_t>(std::clamp(o.layer, 0, 65535));
  r.local = static_cast<uint8_t>(o.local);
  r.live = 1;
  auto it = Find(o.key);
  Record* old = it != records_.end() && it->key == o.key ? &*it : nullptr;
  const std::size_t position = old ? static_cast<std::size_t>(it - records_.begin()) : records_.size();
  if (old) {
    // Removed with the box of the old points, before PlacePoints may overwrite them.
    if (old->count > 0) index_.Remove(IndexEntry(BoxOf(*old), static_cast<uint32_t>(position)));
    if (!old->live) --deadRecords_;
  }
  // A dead record's points were already counted dead by Forget, so only a live one hands over its
  // place.
  r.first = PlacePoints(o, old && old->live ? old : nullptr);
  r.count = static_cast<uint32_t>(PointCount(o));
  const uint32_t slot = old ? old->extra : 0;
  if (o.parts.size() > 1 || !o.texts.empty() || !o.semantics.empty()) {
    Extra e;
    // Part ends are running point counts: parts of 4 and 3 points give ends 4 and 7.
    uint32_t end = 0;
    for (const auto& part : o.parts) {
      end += static_cast<uint32_t>(part.size());
      e.partEnds.push_back(end);
    }
    e.texts = o.texts;
    e.semantics = o.semantics;
    r.extra = KeepExtra(std::move(e), slot);
  } else if (slot) {
    DropExtra(slot);
  }
  if (old) {
    *old = r;
  } else if (it == records_.end()) {
    records_.push_back(r);
  } else {
    records_.insert(it, r);  // a key below the last one: not from this library's writer
    BuildIndex();
    return;
  }
  if (r.count > 0) index_.Insert(IndexEntry(BoxOf(r), static_cast<uint32_t>(position)));
  CompactPointsIfSparse();
}

// Binary search over records_, kept sorted by key; returns the first record whose key is not below
// key, so callers still check the key and liveness. A key above the last returns end() at once,
// the usual case for a new object.
std::vector<VectorMap::Record>::iterator VectorMap::Find(int32_t key) {
  if (!records_.empty() && records_.back().key < key) return records_.end();
  return std::lower_bound(records_.begin(), records_.end(), key,
                          [](const Record& r, int32_t k) { return r.key < k; });
}

std::vector<VectorMap::Record>::const_iterator VectorMap::Find(int32_t key) const {
  if (!records_.empty() && records_.back().key < key) return records_.end();
  return std::lower_bound(records_.begin(), records_.end(), key,
                          [](const Record& r, int32_t k) { return r.key < k; });
}

VectorMap::Box VectorMap::BoxOf(const Record& r) const {
  // Reads the first point unconditionally: every caller here asks only for records with points.
  double x1 = coords_[r.first].x, x2 = x1, y1 = coords_[r.first].y, y2 = y1;
  for (uint32_t i = 1; i < r.count; ++i) {
    const PlanePoint& p = coords_[r.first + i];
    x1 = std::min(x1, p.x);
    x2 = std::max(x2, p.x);
    y1 = std::min(y1, p.y);
    y2 = std::max(y2, p.y);
  }
  return OutwardBox(x1, y1, x2, y2);
}

void VectorMap::ExtractData(const Record& r, ObjectData& out) const {
  // Without an Extra the first part takes all points; with one, partEnds slices them.
  out = ObjectData{};
  out.key = r.key;
  out.excode = r.excode;
  out.local = r.local;
  out.layer = r.layer;
  out.bot = r.bot;
  out.top = r.top;
  const auto begin = coords_.begin() + r.first;
  if (r.extra == 0) {
    out.parts[0].assign(begin, begin + r.count);
    return;
  }
  const Extra& e = extras_[r.extra - 1];
  out.parts.clear();
  uint32_t start = 0;
  for (uint32_t end : e.partEnds) {
    out.parts.emplace_back(begin + start, begin + end);
    start = end;
  }
  // An Extra with no part ends still yields one empty part.
  if (out.parts.empty()) out.parts.resize(1);
  out.texts = e.texts;
  out.semantics = e.semantics;
}

bool VectorMap::Read(int32_t key, ObjectData& out) const {
  const auto it = Find(key);
  // Unknown keys and deleted records answer false, and out is written only on true.
  if (it == records_.end() || it->key != key || !it->live) return false;
  ExtractData(*it, out);
  return true;
}

std::vector<int32_t> VectorMap::Keys() const {
  // Live keys in ascending order, since records_ is kept sorted.
  std::vector<int32_t> keys;
  keys.reserve(ObjectCount());
  for (const Record& r : records_)
    if (r.live) keys.push_back(r.key);
  return keys;
}

std::vector<int32_t> VectorMap::KeysOfCode(int excode) const {
  std::vector<int32_t> keys;
  // A linear scan over every record.
  for (const Record& r : records_)
    if (r.live && r.excode == excode) keys.push_back(r.key);
  return keys;
}

PlaneBox VectorMap::Extent() const {
  const Passport& p = passport_;
  // A recorded border wins; a plan otherwise spans its four sheet corners.
  if (p.hasBorder) return p.border;
  if (p.kind == "plan") {
    PlaneBox b{p.corners[0].x, p.corners[0].y, p.corners[0].x, p.corners[0].y};
    for (const auto& c : p.corners) {
      b.x1 = std::min(b.x1, c.x);
      b.x2 = std::max(b.x2, c.x);
      b.y1 = std::min(b.y1, c.y);
      b.y2 = std::max(b.y2, c.y);
    }
    return b;
  }
  return {0, 0, 1000, 1000};  // a user map without a border yet
}

void VectorMap::AppendLog(int32_t key, const char* action) {
  // Does nothing with logging off or no log table; a failing insert throws and so rolls back the
  // transaction, change included. Times are UTC to the second.
  if (!log_ || !logLayer_) return;
  OGRFeature f(logLayer_->GetLayerDefn());
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  f.SetField("time", stamp);
  f.SetField("objkey", key);
  f.SetField("action", action);
  if (logLayer_->CreateFeature(&f) != OGRERR_NONE) throw MapError(FailureReason(), path_);
}

// Closes each square part by repeating its first point, refuses the whole object over any
// non-finite or huge coordinate, and updates the row when the object has a key, else inserts it
// and takes the key SQLite assigns. Once the transaction commits, o.key holds that key, memory is
// updated and the change noted.
int32_t VectorMap::Commit(ObjectData& o) {
  if (readOnly_) throw MapError(Msg::ReadOnly, path_);
  // E.g. a square part A, B, C becomes A, B, C, A; a one-point part stays as it is.
  if (o.local == LOCAL_SQUARE)
    for (auto& part : o.parts)
      if (part.size() >= 2 && !(part.front() == part.back())) part.push_back(part.front());
  for (const auto& part : o.parts)
    for (const auto& p : part)
      if (!Finite(p.x) || !Finite(p.y)) throw MapError(Msg::BadParameters, path_);

  // Every field is given, one the object lacks as null: an update writes
  // the whole row, whatever the object or the one written before it held
  // (GDAL's GeoPackage writer fails an update that sets other fields than
  // the update before it).
  OGRFeature f(objects_->GetLayerDefn());
  auto textOrNull = [&f](const char* field, const std::optional<std::string>& value) {
    if (value) {
      f.SetField(field, value->c_str());
    } else if (const int index = f.GetFieldIndex(field); index >= 0) {
      f.SetFieldNull(index);
    }
  };
  f.SetField("code", o.excode);
  f.SetField("local", o.local);
  f.SetField("layer", o.layer);
  f.SetField("sheet", passport_.sheetName.c_str());
  std::optional<std::string> first, more;
  if (!o.texts.empty()) first = o.texts[0];
  // E.g. texts a, b, c give text a and texts ["b","c"].
  if (o.texts.size() > 1) more = nlohmann::json(std::vector<std::string>(o.texts.begin() + 1, o.texts.end())).dump();
  textOrNull("text", first);
  textOrNull("texts", more);
  f.SetField("bot_scale", o.bot);
  f.SetField("top_scale", o.top);
  std::optional<std::string> semantics;
  if (!o.semantics.empty()) {
    nlohmann::json j = nlohmann::json::object();
    // A flat object of decimal-string keys and string values, the shape ReadFlatSemantics reads
    // back quickly.
    for (const auto& [code, value] : o.semantics) j[std::to_string(code)] = value;
    semantics = j.dump();
  }
  textOrNull("semantics", semantics);
  // An object without points has no geometry set.
  if (auto g = GeometryOf(o)) f.SetGeometryDirectly(g.release());

  // Before the transaction, so the memory update after the commit finds room.
  MakeRoom(PointCount(o));

  GIntBig fid = 0;
  InTransaction([&] {
    OGRErr err;
    if (o.key > 0) {
      f.SetFID(o.key);
      err = objects_->SetFeature(&f);
    } else {
      err = objects_->CreateFeature(&f);
    }
    fid = f.GetFID();
    if (err != OGRERR_NONE) throw MapError(FailureReason(), path_);
    // A key the records cannot hold throws inside the transaction, so the row is rolled back.
    if (fid <= 0 || fid > std::numeric_limits<int32_t>::max()) throw MapError(Msg::WriteFailed, path_);
    // Log and queue rows share the object's transaction: all commit, or none.
    AppendLog(static_cast<int32_t>(fid), o.key > 0 ? "update" : "insert");
    Enqueue(static_cast<int32_t>(fid));
  });
  o.key = static_cast<int32_t>(fid);
  Remember(o);
  NoteChange(o.key);
  return o.key;
}

// Each change bumps revision_ and appends its key; only the last 4096 keys stay, and logFloor_
// rises with each dropped one so ChangedSince can tell when a reader asks for more than is kept.
void VectorMap::NoteChange(int32_t key) {
  // As many changes as a few minutes of a survey make at most between two
  // paints; a reader further behind takes everything anew.
  constexpr std::size_t kLogged = 4096;
  ++revision_;
  changeLog_.push_back(key);
  if (changeLog_.size() > kLogged) {
    changeLog_.pop_front();
    ++logFloor_;
  }
}

void VectorMap::NoteEverythingChanged() {
  // Used when memory is rebuilt from the file: no earlier revision is covered any more, so every
  // reader rereads.
  logFloor_ = ++revision_;
  changeLog_.clear();
}

// A reader at revision since gets the last revision_ - since keys, one per change, repeats
// included; false means take everything anew. E.g. revision 5000, floor 904: since 4990 gives 10
// keys, since 900 is false.
bool VectorMap::ChangedSince(uint64_t since, std::vector<int32_t>& keys) const {
  if (since < logFloor_ || since > revision_) return false;
  keys.insert(keys.end(), changeLog_.end() - static_cast<std::ptrdiff_t>(revision_ - since), changeLog_.end());
  return true;
}

// Outside a batch, write runs in its own transaction once the path is checked to name the opened
// file; a throw from write rolls back and rethrows, and a failed commit is classified before
// rolling back.
void VectorMap::InTransaction(const std::function<void()>& write) {
  if (batch_) {
    // Part of the batch's transaction; EndBatch will not commit it into a
    // file that is no longer in its place.
    write();
    return;
  }
  CheckInPlace();
  if (ds_->StartTransaction(FALSE) != OGRERR_NONE) throw MapError(FailureReason(), path_);
  try {
    write();
  } catch (...) {
    ds_->RollbackTransaction();
    throw;
  }
  if (ds_->CommitTransaction() != OGRERR_NONE) {
    const Msg why = FailureReason();  // before the rollback's own calls
    ds_->RollbackTransaction();
    throw MapError(why, path_);
  }
}

// Starts one transaction that later Commits and Deletes join and defers index inserts until
// EndBatch; a second BeginBatch before EndBatch is refused.
void VectorMap::BeginBatch() {
  if (readOnly_) throw MapError(Msg::ReadOnly, path_);
  if (batch_) throw MapError(Msg::WriteFailed, path_);
  CheckInPlace();
  if (ds_->StartTransaction(FALSE) != OGRERR_NONE) throw MapError(FailureReason(), path_);
  batch_ = true;
  index_.Defer();
}

// A successful commit flushes the deferred index entries. Otherwise, a plain rollback included,
// the transaction is rolled back and memory reloaded from the file, since Remember and Forget
// already changed it during the batch; only a failed commit throws.
void VectorMap::EndBatch(bool commit) {
  if (!batch_) throw MapError(Msg::WriteFailed, path_);
  batch_ = false;
  // A batch for a file that is no longer there is dropped, not committed
  // into the vanished one.
  const bool inPlace = !commit || FileInPlace();
  if (commit && inPlace && ds_->CommitTransaction() == OGRERR_NONE) {
    index_.Flush();
    return;
  }
  const Msg why = inPlace ? FailureReason() : Msg::FileGone;
  ds_->RollbackTransaction();
  Reload();
  if (commit) throw MapError(why, path_);
}

// True while the path still names the file opened, by device and inode; a file removed, moved away
// or replaced makes it false.
bool VectorMap::FileInPlace() const {
  struct stat st{};
  return ::stat(path_.c_str(), &st) == 0 && st.st_dev == identity_.device && st.st_ino == identity_.inode;
}

void VectorMap::CheckInPlace() const {
  if (!FileInPlace()) throw MapError(Msg::FileGone, path_);
}

// Most specific first: file gone, then SQLite's extended code and errno (disk full or quota,
// read-only file system, moved file, permission), then the file system's own state, then access
// rights, then a plain I/O error.
Msg VectorMap::FailureReason() const {
  if (!FileInPlace()) return Msg::FileGone;
  if (db_) {
    const int code = sqlite3_extended_errcode(db_);
    const int error = sqlite3_system_errno(db_);
    // The low byte of an extended code is SQLite's primary result code.
    if ((code & 0xFF) == SQLITE_FULL || error == ENOSPC || error == EDQUOT) return Msg::DiskFull;
    if (error == EROFS) return Msg::ReadOnlyFs;
    if (code == SQLITE_READONLY_DBMOVED) return Msg::FileGone;
    if ((code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_PERM || error == EACCES || error == EPERM)
      return Msg::NoPermission;
  }
  // The connection's error may have been overwritten by a later call: ask
  // the file system itself.
  struct statvfs fs{};
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0) {
    if (fs.f_flag & ST_RDONLY) return Msg::ReadOnlyFs;
    if (fs.f_bavail == 0 || fs.f_bfree == 0) return Msg::DiskFull;
  }
  if (::access(path_.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM)) return Msg::NoPermission;
  if (db_ && (sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_IOERR) return Msg::IoError;
  return Msg::WriteFailed;
}

// Copies the map through its Checkpointer; a read-only map has none and always fails here,
// reported by the state of the target folder.
void VectorMap::WriteCopy(const std::string& path) const {
  std::error_code ec;
  if (path.empty() || std::filesystem::is_directory(path, ec)) throw MapError(Msg::BadParameters, path);
  if (FileExists(path)) throw MapError(Msg::FileExists, path);
  std::string error;
  if (!checkpointer_ || !checkpointer_->WriteCopy(path, error)) {
    // Why, as for a change: the folder the copy goes to is what refused.
    struct statvfs fs{};
    const std::string folder = std::filesystem::path(path).parent_path().string();
    Msg why = Msg::WriteFailed;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0) {
      if (fs.f_flag & ST_RDONLY) why = Msg::ReadOnlyFs;
      else if (fs.f_bavail == 0) why = Msg::DiskFull;
    }
    if (why == Msg::WriteFailed && ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) why = Msg::NoPermission;
    throw MapError(why, path);
  }
}

long VectorMap::Checkpoints() const { return checkpointer_ ? checkpointer_->Done() : 0; }

// Drops all memory state and reads the passport and objects from the file again, telling every
// reader to reread first.
void VectorMap::Reload() {
  NoteEverythingChanged();
  records_.clear();
  deadRecords_ = 0;
  coords_.clear();
  deadPoints_ = 0;
  extras_.clear();
  freeExtras_.clear();
  index_ = SpatialIndex{};
  LoadPassport();
  LoadObjects();
}

// Unknown or already deleted keys are refused before the file is touched; the memory record is
// forgotten only after the row's deletion commits.
void VectorMap::Delete(int32_t key) {
  if (readOnly_) throw MapError(Msg::ReadOnly, path_);
  const auto it = Find(key);
  if (it == records_.end() || it->key != key || !it->live) throw MapError(Msg::WriteFailed, path_);
  InTransaction([&] {
    if (objects_->DeleteFeature(key) != OGRERR_NONE) throw MapError(FailureReason(), path_);
    AppendLog(key, "delete");
    Enqueue(key);
  });
  // The entry is removed while the points are still there to give its box.
  if (it->count > 0) index_.Remove(IndexEntry(BoxOf(*it), static_cast<uint32_t>(it - records_.begin())));
  Forget(*it);
  NoteChange(key);
  CompactPointsIfSparse();
  // E.g. 5000 dead of 9000 records: above 4096 and over half, so records are compacted and the
  // index rebuilt.
  if (deadRecords_ > kRecordSlack && deadRecords_ * 2 > records_.size()) CompactRecords();
}

// Adds the map_uid column when the file lacks it and writes the passport with a new uid; if either
// fails the map stays open without a uid.
void VectorMap::StampUid() {
  try {
    InTransaction([&] {
      if (passportLayer_->GetLayerDefn()->GetFieldIndex("map_uid") < 0) AddField(passportLayer_, "map_uid", OFTString);
      passport_.uid = NewUid();
      WritePassport(false);
    });
  } catch (const MapError&) {
    passport_.uid.clear();  // opened all the same; it gets one at a later open
  }
}

void VectorMap::Exec(const char* sql) {
  // Throws WriteFailed without a connection or on any SQLite error.
  if (!db_ || sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw MapError(Msg::WriteFailed, path_);
}

// True when the queue table exists; finalize takes a null statement too, so it runs whatever
// prepare did.
bool VectorMap::Outbox() const {
  // Read from the file itself: another program may have switched it on.
  sqlite3_stmt* st = nullptr;
  const bool on = db_ &&
                  sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'lotvel_queue'",
                                     -1, &st, nullptr) == SQLITE_OK &&
                  sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return on;
}

void VectorMap::Enqueue(int32_t key) {
  // Asked within the transaction, after its first write: another program
  // may have switched the outbox on since this map was opened, and the
  // schema is read afresh by then.
  if (!db_ || sqlite3_table_column_metadata(db_, "main", kQueue, "objkey", nullptr, nullptr, nullptr, nullptr,
                                            nullptr) != SQLITE_OK)
    return;
  // One row per object: a change replaces the object's row with one at the
  // end of the queue, and the sender sends the object as it then stands.
  sqlite3_stmt* st = nullptr;
  const int prepared = sqlite3_prepare_v2(
      db_, "INSERT OR REPLACE INTO lotvel_queue (objkey, time) VALUES (?1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", -1,
      &st, nullptr);
  const bool ok = prepared == SQLITE_OK && sqlite3_bind_int(st, 1, key) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  // A failed queue insert throws and rolls back the change it belongs to.
  if (!ok) throw MapError(Msg::WriteFailed, path_);
}

// Creates the queue table, lists it in gpkg_contents and queues every existing object in key
// order, in one transaction; each step skips what is already there, so repeating it adds nothing.
void VectorMap::SetOutbox() {
  if (readOnly_) throw MapError(Msg::ReadOnly, path_);
  InTransaction([&] {
    Exec("CREATE TABLE IF NOT EXISTS lotvel_queue (seq INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
         "objkey INTEGER NOT NULL UNIQUE, time TEXT NOT NULL)");
    // An attributes table of the GeoPackage, so that GIS tools list it.
    Exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change) "
         "SELECT 'lotvel_queue', 'attributes', 'lotvel_queue', '', strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
         "WHERE NOT EXISTS (SELECT 1 FROM gpkg_contents WHERE table_name = 'lotvel_queue')");
    Exec("INSERT OR IGNORE INTO lotvel_queue (objkey, time) "
         "SELECT objkey, strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM objects ORDER BY objkey");
  });
}

// On failure the saved passport is restored, so memory keeps matching the file.
void VectorMap::SetBorder(const PlaneBox& border) {
  if (readOnly_) throw MapError(Msg::ReadOnly, path_);
  const Passport saved = passport_;
  passport_.hasBorder = true;
  passport_.border = border;
  try {
    InTransaction([&] { WritePassport(false); });
  } catch (...) {
    passport_ = saved;
    throw;
  }
}

// A View borrows: points lead into coords_ and the Extra members into extras_, valid until a
// change moves or reuses them. extent is the index's widened float box, not the exact one.
VectorMap::View VectorMap::ViewOf(const Record& r, const Box& box) const {
  View v;
  v.key = r.key;
  v.excode = r.excode;
  v.bot = r.bot;
  v.top = r.top;
  v.layer = r.layer;
  v.local = r.local;
  v.points = coords_.data() + r.first;
  v.count = r.count;
  const auto& lo = box.min_corner();
  const auto& hi = box.max_corner();
  v.extent = {lo.get<0>(), lo.get<1>(), hi.get<0>(), hi.get<1>()};
  if (r.extra) {
    const Extra& e = extras_[r.extra - 1];
    v.partEnds = &e.partEnds;
    v.texts = &e.texts;
    v.semantics = &e.semantics;
  }
  return v;
}

// Every indexed object whose box meets the query box, widened outward to floats first, in the
// index's order rather than key order.
void VectorMap::Visit(const PlaneBox& box, const std::function<void(const View&)>& visit) const {
  index_.Query(OutwardBox(box.x1, box.y1, box.x2, box.y2),
               [&](const IndexEntry& e) { visit(ViewOf(records_[e.second], e.first)); });
}

// The same test for a single key, without the index.
void VectorMap::VisitKey(int32_t key, const PlaneBox& box, const std::function<void(const View&)>& visit) const {
  const auto it = Find(key);
  if (it == records_.end() || it->key != key || !it->live || it->count == 0) return;
  const Box extent = BoxOf(*it);
  if (boost::geometry::intersects(extent, OutwardBox(box.x1, box.y1, box.x2, box.y2))) visit(ViewOf(*it, extent));
}

// Like Visit, but hands out only keys.
void VectorMap::Query(const PlaneBox& box, const std::function<void(int32_t)>& visit) const {
  index_.Query(OutwardBox(box.x1, box.y1, box.x2, box.y2), [&](const IndexEntry& e) { visit(records_[e.second].key); });
}

}  // namespace gis
