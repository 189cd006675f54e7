// lotvel-map export: the objects of a map for other tools. GPX, KML and
// GeoJSON in WGS-84 (the map's plane back through the survey's datum
// shift), CSV in the map's plane coordinates, GeoPackage in the map's own
// coordinate system. The survey's fix points become GPX waypoints named by
// tack and fix number, its track points one GPX track in time order.
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "datumshift.h"
#include "importrules.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "mapgdal.h"
#include "maphelp.h"
#include "surveytime.h"

namespace mapcli {
namespace {

// The survey's track points by their kind in the classifier, its fixes and times by their semantics.
constexpr const char* kTrackKind = "TRACK_POINT";
constexpr const char* kTimeKey = "TIME";
constexpr const char* kFixNumberKey = "FIXNO";
constexpr const char* kTackKey = "TACK";
constexpr const char* kNameKey = "NAME";

// The fix quality of a track point or fix (semantics QUALITY, SATELLITES,
// HDOP) goes into columns of its own, typed, under these names.
struct QualityColumn {
  const char* key;
  const char* column;
  OGRFieldType type;
};
constexpr QualityColumn kQualityColumns[] = {
    {"QUALITY", "quality", OFTInteger}, {"SATELLITES", "satellites", OFTInteger}, {"HDOP", "hdop", OFTReal}};

enum class Format { Gpx, Csv, GeoJson, Kml, Gpkg };
constexpr const char* kFormatNames = "gpx, csv, geojson, kml or gpkg";

Format FormatOf(const std::string& word) {
  static const std::pair<const char*, Format> names[] = {
      {"gpx", Format::Gpx}, {"csv", Format::Csv}, {"geojson", Format::GeoJson}, {"json", Format::GeoJson},
      {"kml", Format::Kml}, {"gpkg", Format::Gpkg}};
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, format] : names)
    if (lower == name) return format;
  throw Failure("unknown format " + word + " (" + kFormatNames + ")");
}

std::string Extension(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos || path.find('/', dot) != std::string::npos ? std::string() : path.substr(dot + 1);
}

// One object of the map as the C entry points give it, texts in UTF-8.
struct MapObject {
  int key = 0, code = 0, local = 0;
  std::string kind, name, text;
  std::vector<std::vector<std::pair<double, double>>> parts;  // plane X north, Y east
  std::map<int, std::string> semantics;

  std::string Semantic(int code) const {
    const auto it = semantics.find(code);
    return it == semantics.end() ? std::string() : it->second;
  }
  std::size_t PointCount() const {
    std::size_t n = 0;
    for (const auto& p : parts) n += p.size();
    return n;
  }
};

// The classifier's semantics: code and key.
struct Semantic {
  int code;
  std::string key;
};

class MapReader {
 public:
  explicit MapReader(HMAP map) : map_(map), rsc_(mapGetRscIdent(map, map)) {
    std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, nullptr, 0))));
    mapGetObjectKeys(map, map, keys.data(), static_cast<int>(keys.size()));
    keys_.assign(keys.begin(), keys.end());
    for (int n = 1; rsc_ && n <= mapGetRscSemanticCount(rsc_); ++n) {
      const int code = mapGetRscSemanticCodeByNumber(rsc_, n);
      semantics_.push_back({code, FromLibrary(mapGetRscSemanticKey(rsc_, code))});
    }
  }
  const std::vector<int>& Keys() const { return keys_; }
  const std::vector<Semantic>& Semantics() const { return semantics_; }
  int SemanticCode(const char* key) const {
    for (const Semantic& s : semantics_)
      if (s.key == key) return s.code;
    return 0;
  }
  void Read(int key, MapObject& o) const {
    const HeldObject held(mapReadObjectByKey(map_, map_, key));
    const HOBJ obj = held.Handle();
    if (!obj) Fail("cannot read object " + std::to_string(key));
    o.key = key;
    o.code = mapObjectExcode(obj);
    o.local = mapObjectLocal(obj);
    o.kind = FromLibrary(mapObjectRscKey(obj));
    o.name = FromLibrary(mapObjectName(obj));
    o.text = FromLibrary(mapGetText(obj, 0));
    o.parts.assign(static_cast<std::size_t>(mapPolyCount(obj)), {});
    for (std::size_t p = 0; p < o.parts.size(); ++p)
      for (int i = 1; i <= mapPointCount(obj, static_cast<int>(p)); ++i) {
        double x = 0, y = 0;
        if (mapGetPlanePoint(obj, i, static_cast<int>(p), &x, &y)) o.parts[p].emplace_back(x, y);
      }
    o.semantics.clear();
    for (const Semantic& s : semantics_) {
      std::string value = FromLibrary(mapSemanticValue(obj, s.code));
      if (!value.empty()) o.semantics[s.code] = std::move(value);
    }
  }

 private:
  HMAP map_;
  HRSC rsc_;
  std::vector<int> keys_;
  std::vector<Semantic> semantics_;
};

std::unique_ptr<OGRGeometry> GeometryOf(const MapObject& o, const std::function<std::pair<double, double>(double, double)>& to) {
  auto curve = [&](const std::vector<std::pair<double, double>>& part, OGRSimpleCurve& c) {
    for (const auto& [x, y] : part) {
      const auto [a, b] = to(x, y);
      c.addPoint(a, b);
    }
  };
  const std::size_t n = o.PointCount();
  if (n == 0) return nullptr;
  if (n == 1) {
    for (const auto& part : o.parts)
      if (!part.empty()) {
        const auto [a, b] = to(part[0].first, part[0].second);
        return std::make_unique<OGRPoint>(a, b);
      }
  }
  if (o.local == LOCAL_MARK) {
    auto multi = std::make_unique<OGRMultiPoint>();
    for (const auto& part : o.parts)
      for (const auto& [x, y] : part) {
        const auto [a, b] = to(x, y);
        multi->addGeometryDirectly(new OGRPoint(a, b));
      }
    return multi;
  }
  if (o.local == LOCAL_SQUARE) {
    auto polygon = std::make_unique<OGRPolygon>();
    for (const auto& part : o.parts) {
      if (part.size() < 3) continue;
      auto* ring = new OGRLinearRing;
      curve(part, *ring);
      ring->closeRings();
      polygon->addRingDirectly(ring);
    }
    if (!polygon->IsEmpty()) return polygon;
  }
  auto multi = std::make_unique<OGRMultiLineString>();
  for (const auto& part : o.parts) {
    if (part.size() < 2) continue;
    auto* line = new OGRLineString;
    curve(part, *line);
    multi->addGeometryDirectly(line);
  }
  if (multi->getNumGeometries() == 1) return std::unique_ptr<OGRGeometry>(multi->getGeometryRef(0)->clone());
  return multi;
}

// The file being written: removed again unless the export finishes.
class Output {
 public:
  Output(const std::string& path, const char* driverName, const char* const* options) : path_(path) {
    if (::access(path.c_str(), F_OK) == 0) throw Failure(path + " already exists");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver) throw Failure(std::string("GDAL has no ") + driverName + " driver");
    ds_.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(options)));
    if (!ds_) throw Failure("cannot write " + path + ": " + GdalMessage("refused"));
  }
  ~Output() {
    if (ds_) {
      ds_.reset();
      ::unlink(path_.c_str());
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  GDALDataset& Dataset() { return *ds_; }
  OGRLayer* Layer(const char* name, const OGRSpatialReference* srs, OGRwkbGeometryType type, const char* const* options) {
    OGRLayer* layer = ds_->CreateLayer(name, const_cast<OGRSpatialReference*>(srs), type, const_cast<char**>(options));
    if (!layer) throw Failure("cannot write " + path_ + ": " + GdalMessage("no layer"));
    return layer;
  }
  void Field(OGRLayer* layer, const std::string& name, OGRFieldType type) {
    OGRFieldDefn field(name.c_str(), type);
    if (layer->CreateField(&field) != OGRERR_NONE) throw Failure("cannot write " + path_ + ": " + GdalMessage(name));
  }
  void Add(OGRLayer* layer, OGRFeature& f) {
    if (layer->CreateFeature(&f) != OGRERR_NONE) throw Failure("cannot write " + path_ + ": " + GdalMessage("refused"));
  }
  void Finish() {
    CPLErrorReset();
    ds_.reset();  // writes what the driver kept back
    if (CPLGetLastErrorType() == CE_Failure) {
      ::unlink(path_.c_str());
      throw Failure("cannot write " + path_ + ": " + GdalMessage("refused"));
    }
  }

 private:
  std::string path_;
  GDALDatasetUniquePtr ds_;
};

struct Selection {
  std::set<int> codes;  // empty: every object
  bool Takes(int code) const { return codes.empty() || codes.count(code) > 0; }
};

Selection CodesOf(const std::string& list) {
  Selection s;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    s.codes.insert(Number<int>(item, "code"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return s;
}

// A number stored as a semantic's text into a numeric field; nothing for a
// text that is no number.
void SetNumber(OGRFeature& f, const char* field, const std::string& text) {
  if (text.empty()) return;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return;
  const int index = f.GetFieldIndex(field);
  if (index < 0) return;
  if (f.GetFieldDefnRef(index)->GetType() == OFTInteger) {
    if (value == std::floor(value) && std::abs(value) < 1e9) f.SetField(index, static_cast<int>(value));
  } else {
    f.SetField(index, value);
  }
}

class Exporter {
 public:
  Exporter(HMAP map, int zone, const Selection& selection)
      : map_(map), zone_(zone), reader_(map), selection_(selection) {}

  long long WriteTable(const std::string& out, Format format);
  long long WriteGpx(const std::string& out, long long* leftOut);

 private:
  // The semantics the chosen objects carry, in classifier order.
  std::vector<Semantic> UsedSemantics();
  // What a GPS unit or a viewer shows as the object's name: a fix by tack
  // and fix number, else its own name, its text or its kind's name.
  std::string LabelOf(const MapObject& o) const;
  std::pair<double, double> Wgs84(double x, double y) const;

  HMAP map_;
  int zone_;
  MapReader reader_;
  Selection selection_;
  std::unique_ptr<PlaneToWgs84> toWgs84_;
};

std::pair<double, double> Exporter::Wgs84(double x, double y) const {
  double lon = 0, lat = 0;
  if (!toWgs84_->Transform(x, y, lon, lat))
    throw Failure("PROJ cannot give the position of plane point " + std::to_string(x) + ", " + std::to_string(y));
  return {lon, lat};
}

std::string Exporter::LabelOf(const MapObject& o) const {
  const std::string fix = o.Semantic(reader_.SemanticCode(kFixNumberKey));
  const std::string tack = o.Semantic(reader_.SemanticCode(kTackKey));
  if (!fix.empty()) return tack.empty() ? fix : tack + " " + fix;
  for (const std::string& name : {o.Semantic(reader_.SemanticCode(kNameKey)), o.text, tack, o.name})
    if (!name.empty()) return name;
  return std::to_string(o.key);
}

std::vector<Semantic> Exporter::UsedSemantics() {
  std::set<int> used;
  MapObject o;
  for (int key : reader_.Keys()) {
    reader_.Read(key, o);
    if (!selection_.Takes(o.code)) continue;
    for (const auto& [code, value] : o.semantics) used.insert(code);
  }
  std::vector<Semantic> list;
  for (const Semantic& s : reader_.Semantics())
    if (used.count(s.code)) list.push_back(s);
  return list;
}

long long Exporter::WriteTable(const std::string& out, Format format) {
  const bool geographic = format == Format::GeoJson || format == Format::Kml;
  if (geographic) toWgs84_ = std::make_unique<PlaneToWgs84>(zone_);
  const std::vector<Semantic> semantics = UsedSemantics();
  const int timeCode = reader_.SemanticCode(kTimeKey);
  // The quality columns the chosen objects fill, by semantic code.
  std::map<int, const QualityColumn*> qualityColumns;
  for (const QualityColumn& q : kQualityColumns)
    for (const Semantic& s : semantics)
      if (s.key == q.key) qualityColumns[s.code] = &q;

  const char* driver = format == Format::Csv ? "CSV" : format == Format::GeoJson ? "GeoJSON" : format == Format::Kml ? "KML" : "GPKG";
  Output output(out, driver, nullptr);
  OGRSpatialReference srs;
  const OGRSpatialReference* layerSrs = nullptr;
  if (geographic) {
    srs.importFromEPSG(4326);
    layerSrs = &srs;
  } else if (format == Format::Gpkg && zone_ > 0) {
    srs = ZoneSrs(zone_);
    layerSrs = &srs;
  }
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // GeoJSON's default of 7 decimals is a centimetre; keep a tenth of a millimetre.
  const char* const geojsonOptions[] = {"RFC7946=YES", "COORDINATE_PRECISION=9", "WRITE_NAME=NO", nullptr};
  const char* const gpkgOptions[] = {"FID=objkey", nullptr};
  const char* const csvOptions[] = {"STRING_QUOTING=IF_NEEDED", nullptr};
  const char* const* layerOptions = format == Format::GeoJson ? geojsonOptions
                                    : format == Format::Gpkg  ? gpkgOptions
                                    : format == Format::Csv   ? csvOptions
                                                              : nullptr;
  const std::string title = FromLibrary(mapGetMapName(map_));
  OGRLayer* layer = output.Layer(format == Format::Kml && !title.empty() ? title.c_str() : "objects",
                                 format == Format::Csv ? nullptr : layerSrs, format == Format::Csv ? wkbNone : wkbUnknown,
                                 layerOptions);
  if (format != Format::Gpkg) output.Field(layer, "key", OFTInteger);
  output.Field(layer, "code", OFTInteger);
  output.Field(layer, "kind", OFTString);
  output.Field(layer, "local", OFTString);
  if (format == Format::Csv) output.Field(layer, "time", OFTString);
  for (const QualityColumn& q : kQualityColumns)
    for (const auto& [code, column] : qualityColumns)
      if (column == &q) output.Field(layer, q.column, q.type);
  if (format == Format::Csv) {
    output.Field(layer, "X", OFTReal);
    output.Field(layer, "Y", OFTReal);
  }
  output.Field(layer, "text", OFTString);
  // KML's own Name field holds the name; CSV's time column the time; the
  // quality columns the fix quality.
  const int nameCode = reader_.SemanticCode(kNameKey);
  auto ownColumn = [&](int code) {
    return (format == Format::Csv && code == timeCode) || (format == Format::Kml && code == nameCode) ||
           qualityColumns.count(code) > 0;
  };
  for (const Semantic& s : semantics)
    if (!ownColumn(s.code)) output.Field(layer, s.key, OFTString);
  if (format == Format::Csv) output.Field(layer, "wkt", OFTString);

  auto plane = [](double x, double y) { return std::pair{y, x}; };  // GIS order: east, north
  auto wgs84 = [this](double x, double y) { return Wgs84(x, y); };
  long long written = 0;
  MapObject o;
  for (int key : reader_.Keys()) {
    reader_.Read(key, o);
    if (!selection_.Takes(o.code)) continue;
    OGRFeature f(layer->GetLayerDefn());
    if (format == Format::Gpkg) {
      f.SetFID(o.key);
    } else {
      f.SetField("key", o.key);
    }
    f.SetField("code", o.code);
    f.SetField("kind", o.kind.c_str());
    f.SetField("local", LocalName(o.local));
    if (!o.text.empty()) f.SetField("text", o.text.c_str());
    for (const Semantic& s : semantics) {
      const std::string value = o.Semantic(s.code);
      if (value.empty()) continue;
      if (format == Format::Csv && s.code == timeCode) {
        f.SetField("time", value.c_str());
      } else if (const auto q = qualityColumns.find(s.code); q != qualityColumns.end()) {
        SetNumber(f, q->second->column, value);
      } else if (!ownColumn(s.code)) {
        f.SetField(s.key.c_str(), value.c_str());
      }
    }
    auto geometry = GeometryOf(o, geographic ? std::function(wgs84) : std::function(plane));
    if (format == Format::Kml) {
      f.SetField("Name", LabelOf(o).c_str());
      f.SetField("Description", o.name.c_str());
    }
    if (format == Format::Csv) {
      for (const auto& part : o.parts)
        if (!part.empty()) {
          f.SetField("X", part[0].first);
          f.SetField("Y", part[0].second);
          break;
        }
      if (geometry) {
        char* wkt = nullptr;
        geometry->exportToWkt(&wkt);
        f.SetField("wkt", wkt);
        CPLFree(wkt);
      }
    } else if (geometry) {
      f.SetGeometryDirectly(geometry.release());
    }
    output.Add(layer, f);
    ++written;
  }
  output.Finish();
  return written;
}

long long Exporter::WriteGpx(const std::string& out, long long* leftOut) {
  toWgs84_ = std::make_unique<PlaneToWgs84>(zone_);
  const int timeCode = reader_.SemanticCode(kTimeKey);
  // First the waypoints in key order, remembering the track points.
  const char* const options[] = {"GPX_USE_EXTENSIONS=YES", nullptr};
  Output output(out, "GPX", options);
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* waypoints = output.Layer("waypoints", &wgs84, wkbPoint, nullptr);
  std::vector<std::pair<int, std::string>> track;
  // Semantics go into GPX extensions under their keys; a key GPX uses
  // itself (time, name) gets a prefix, so it never fills GPX's own field.
  // Satellites and HDOP go into GPX's own sat and hdop, not extensions.
  std::vector<std::pair<int, std::string>> extensionFields;
  const int satellitesCode = reader_.SemanticCode("SATELLITES"), hdopCode = reader_.SemanticCode("HDOP");
  for (const Semantic& s : reader_.Semantics())
    if (s.code != satellitesCode && s.code != hdopCode)
      extensionFields.emplace_back(s.code, waypoints->GetLayerDefn()->GetFieldIndex(s.key.c_str()) >= 0 ? "sem_" + s.key : s.key);
  auto extensions = [&](OGRLayer* layer) {
    output.Field(layer, "key", OFTInteger);
    output.Field(layer, "code", OFTInteger);
    for (const auto& [code, field] : extensionFields) output.Field(layer, field, OFTString);
  };
  extensions(waypoints);
  long long written = 0;
  // A waypoint or track point: the object's first point, its time when
  // dated, its key, code and semantics.
  auto add = [&](OGRLayer* layer, OGRFeature& f, const MapObject& obj) {
    const auto t = ParseSurveyTime(obj.Semantic(timeCode));
    if (t && t->dated) f.SetField("time", t->year, t->month, t->day, t->hour, t->minute, static_cast<float>(t->second), 100);
    if (satellitesCode) SetNumber(f, "sat", obj.Semantic(satellitesCode));
    if (hdopCode) SetNumber(f, "hdop", obj.Semantic(hdopCode));
    f.SetField("key", obj.key);
    f.SetField("code", obj.code);
    for (const auto& [code, field] : extensionFields) {
      const std::string value = obj.Semantic(code);
      if (!value.empty()) f.SetField(field.c_str(), value.c_str());
    }
    for (const auto& part : obj.parts)
      if (!part.empty()) {
        const auto [lon, lat] = Wgs84(part[0].first, part[0].second);
        f.SetGeometryDirectly(new OGRPoint(lon, lat));
        break;
      }
    output.Add(layer, f);
    ++written;
  };
  *leftOut = 0;
  MapObject o;
  for (int key : reader_.Keys()) {
    reader_.Read(key, o);
    if (!selection_.Takes(o.code)) continue;
    if (o.local != LOCAL_MARK || o.PointCount() == 0) {
      ++*leftOut;
      continue;
    }
    if (o.kind == kTrackKind) {
      track.emplace_back(o.key, o.Semantic(timeCode));
      continue;
    }
    OGRFeature f(waypoints->GetLayerDefn());
    f.SetField("name", LabelOf(o).c_str());
    f.SetField("desc", o.name.c_str());
    add(waypoints, f, o);
  }
  if (!track.empty()) {
    OGRLayer* points = output.Layer("track_points", &wgs84, wkbPoint, nullptr);
    extensions(points);
    int number = 0;
    for (int key : TrackOrder(std::move(track))) {
      reader_.Read(key, o);
      OGRFeature f(points->GetLayerDefn());
      f.SetField("track_fid", 0);
      f.SetField("track_seg_id", 0);
      f.SetField("track_seg_point_id", number++);
      add(points, f, o);
    }
  }
  output.Finish();
  return written;
}

}  // namespace

int Export(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--codes", "--format"});
  if (a.words.size() != 2) throw Failure(Usage("export"));
  const std::string& out = a.words[1];
  if (!a.Has("--format") && Extension(out).empty())
    throw Failure(out + " has no extension to tell the format by; give --format (" + kFormatNames + ")");
  const Format format = FormatOf(a.Has("--format") ? a.Get("--format", "") : Extension(out));
  const Selection selection = a.Has("--codes") ? CodesOf(a.Get("--codes", "")) : Selection{};
  GdalSession gdal;
  if (::access(out.c_str(), F_OK) == 0) throw Failure(out + " already exists");
  const Document doc(a.words[0]);
  const int zone = MapZone(doc.Handle());
  if (zone == 0 && (format == Format::Gpx || format == Format::Kml || format == Format::GeoJson))
    throw Failure("the map is a plain plane without a coordinate system: it goes only to csv or gpkg");
  Exporter exporter(doc.Handle(), zone, selection);
  if (format == Format::Gpx) {
    long long leftOut = 0;
    const long long n = exporter.WriteGpx(out, &leftOut);
    std::printf("exported %lld objects to %s\n", n, out.c_str());
    if (leftOut) std::printf("left out %lld objects that are not points (GPX holds waypoints and tracks)\n", leftOut);
  } else {
    std::printf("exported %lld objects to %s\n", exporter.WriteTable(out, format), out.c_str());
  }
  return 0;
}

}  // namespace mapcli
