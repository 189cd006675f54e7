// lotvel-map export: the objects of a map for other tools. GPX, KML and
// GeoJSON in WGS-84 (the map's plane back through the survey's datum
// shift); CSV, GeoPackage, Shapefile and DXF in the map's plane, the
// GeoPackage and the Shapefiles declaring the map's coordinate system; XYZ
// (the depths of points, for gridding tools) in the map's plane. The
// survey's fix points become GPX waypoints named by tack and fix number,
// its track points one GPX track in time order, every semantic an
// extension of Lotvel's own namespace.
#include <cpl_conv.h>
#include <fcntl.h>
#include <unistd.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "datumshift.h"
#include "exportoutput.h"
#include "exportsource.h"
#include "importrules.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "mapgdal.h"
#include "maphelp.h"
#include "sk42system.h"
#include "surveytime.h"

namespace mapcli {
namespace {

// The survey's track points by their kind in the classifier, their times
// and a name by their semantics.
constexpr const char* kTrackKind = "TRACK_POINT";
constexpr const char* kTimeKey = "TIME";
constexpr const char* kNameKey = "NAME";

enum class Format { Gpx, Csv, GeoJson, Kml, Gpkg, Shp, Dxf, Xyz };
constexpr const char* kFormatNames = "gpx, csv, geojson, kml, gpkg, shp, dxf or xyz";

Format FormatOf(const std::string& word) {
  static const std::pair<const char*, Format> names[] = {
      {"gpx", Format::Gpx}, {"csv", Format::Csv},   {"geojson", Format::GeoJson}, {"json", Format::GeoJson},
      {"kml", Format::Kml}, {"gpkg", Format::Gpkg}, {"shp", Format::Shp},         {"dxf", Format::Dxf},
      {"xyz", Format::Xyz}};
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, format] : names)
    if (lower == name) return format;
  throw Failure("unknown format " + word + " (" + kFormatNames + ")");
}

bool InWgs84(Format f) { return f == Format::Gpx || f == Format::Kml || f == Format::GeoJson; }

std::string Extension(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos || path.find('/', dot) != std::string::npos ? std::string() : path.substr(dot + 1);
}

// What an export wrote: objects per file, and what it could not take.
struct Written {
  std::vector<std::pair<std::string, long long>> files;
  long long leftOut = 0;
  std::string leftOutWhy;
  std::vector<std::string> notes;
};

// Where a column of a table takes its value from.
enum class From { Key, Code, Kind, Local, Label, KindName, Text, X, Y, Wkt, SemanticText, SemanticNumber };
struct Column {
  std::string name;
  OGRFieldType type;
  From from;
  int semantic = 0;  // the semantic's code, for SemanticText and SemanticNumber
  int width = 0;     // 0: the driver's own
};

// Texts of a Shapefile's columns hold at most 254 bytes.
constexpr std::size_t kShapefileText = 254;

// The longest start of a UTF-8 text that fits `bytes`, cut between characters.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A Shapefile set for each kind of shape: a file holds one.
struct ShapeSet {
  const char* suffix;
  OGRwkbGeometryType type;
};
constexpr ShapeSet kShapeSets[] = {
    {"_points", wkbPoint}, {"_multipoints", wkbMultiPoint}, {"_lines", wkbLineString}, {"_polygons", wkbPolygon}};

std::size_t ShapeSetOf(const OGRGeometry& g) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint:
      return 0;
    case wkbMultiPoint:
      return 1;
    case wkbPolygon:
      return 3;
    default:
      return 2;
  }
}

// A DXF layer for each kind, named by the kind's key: the names drafting
// programs take are plain ASCII without <>/\":;?*|=`.
std::string DxfLayer(const MapObject& o) {
  std::string name = o.kind;
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '$') ||
        static_cast<unsigned char>(c) >= 0x80)
      c = '_';
  return name.empty() || name.find_first_not_of('_') == std::string::npos ? "CODE_" + std::to_string(o.code) : name;
}

// A text of an OGR style string, between double quotes.
std::string StyleText(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// Garmin's extensions, which GPS units, track viewers and gpsbabel read a
// depth from: a track point's in TrackPointExtension (gpxtpx:depth), a
// waypoint's in the GPX extensions' WaypointExtension (gpxx:Depth); each
// copied from the <lotvel:depth> the GPX driver wrote, when it is a number,
// as the last element of the point's extensions, the namespaces declared on
// the root. GDAL reads an element with elements inside as one text field
// and takes it for a number when its text reads as one (a depth of 0 in
// every row, with a warning each); laid out on lines of their own, as
// other programs write them, they stay text beside the numeric lotvel_depth.
struct GarminDepth {
  const char* prefix;
  const char* uri;
  const char* wrapper;
  const char* depth;
};
constexpr GarminDepth kTrackPointDepth{"gpxtpx", "http://www.garmin.com/xmlschemas/TrackPointExtension/v2",
                                       "TrackPointExtension", "depth"};
constexpr GarminDepth kWaypointDepth{"gpxx", "http://www.garmin.com/xmlschemas/GpxExtensions/v3",
                                     "WaypointExtension", "Depth"};

void AddGarminDepths(std::string& gpx) {
  const std::string open = std::string("<") + kGpxNamespace + ":depth>", close = std::string("</") + kGpxNamespace + ":depth>";
  const std::size_t root = gpx.find("<gpx ");
  if (root == std::string::npos || gpx.find(open) == std::string::npos) return;
  const std::size_t track = gpx.find("<trk>");  // the driver writes the waypoints first
  const std::string begin = "<extensions>", end = "</extensions>";
  std::string out;
  out.reserve(gpx.size() + gpx.size() / 4);
  bool used[2] = {false, false};
  std::size_t at = 0;
  for (std::size_t from; (from = gpx.find(begin, at)) != std::string::npos;) {
    const std::size_t to = gpx.find(end, from);
    if (to == std::string::npos) break;
    out.append(gpx, at, to - at);
    at = to;
    const std::size_t valueAt = gpx.find(open, from);
    if (valueAt > to) continue;
    const std::size_t valueEnd = gpx.find(close, valueAt);
    if (valueEnd > to) continue;
    const std::string value = gpx.substr(valueAt + open.size(), valueEnd - valueAt - open.size());
    char* rest = nullptr;
    std::strtod(value.c_str(), &rest);
    if (value.empty() || *rest != '\0') continue;
    const bool waypoint = track == std::string::npos || to < track;
    const GarminDepth& g = waypoint ? kWaypointDepth : kTrackPointDepth;
    used[waypoint ? 1 : 0] = true;
    // The closing tag's indentation, for the lines put before it.
    const std::size_t line = gpx.rfind('\n', to) + 1;
    const std::string indent = line <= to && gpx.find_first_not_of(' ', line) == to ? gpx.substr(line, to - line) : "";
    const std::string wrapper = std::string(g.prefix) + ":" + g.wrapper, depth = std::string(g.prefix) + ":" + g.depth;
    out += "  <" + wrapper + ">\n" + indent + "    <" + depth + ">" + value + "</" + depth + ">\n" + indent + "  </" +
           wrapper + ">\n" + indent;
  }
  out.append(gpx, at, std::string::npos);
  std::string namespaces;
  for (const GarminDepth* g : {&kTrackPointDepth, &kWaypointDepth})
    if (used[g == &kWaypointDepth ? 1 : 0]) namespaces += std::string("xmlns:") + g->prefix + "=\"" + g->uri + "\" ";
  out.insert(root + 5, namespaces);
  gpx = std::move(out);
}

// GDAL's DXF template declares inches and imperial measurement; the
// drawing is in metres of the plane, so CAD programs would scale it on
// insert. The header variables $INSUNITS (6: metres) and $MEASUREMENT (1:
// metric) are set, or added to the header when missing.
void SetDxfHeaderInteger(std::string& dxf, const std::string& name, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%6d", value);
  const std::size_t header = dxf.find("HEADER"), headerEnd = dxf.find("ENDSEC", header);
  if (header == std::string::npos || headerEnd == std::string::npos) throw Failure("the DXF driver wrote no header");
  auto lineEnd = [&](std::size_t at) {
    const std::size_t e = dxf.find('\n', at);
    return e == std::string::npos ? dxf.size() : e;
  };
  for (std::size_t at = dxf.find(name, header); at < headerEnd; at = dxf.find(name, at + 1)) {
    std::size_t e = at + name.size();
    if (dxf[at - 1] != '\n' || (dxf[e] != '\r' && dxf[e] != '\n')) continue;  // not the whole line
    const std::size_t valueAt = lineEnd(lineEnd(e) + 1) + 1;  // past the group code's line
    std::size_t valueEnd = lineEnd(valueAt);
    if (valueEnd > valueAt && dxf[valueEnd - 1] == '\r') --valueEnd;
    dxf.replace(valueAt, valueEnd - valueAt, text);
    return;
  }
  const std::string eol = dxf.compare(headerEnd - 2, 2, "\r\n") == 0 ? "\r\n" : "\n";
  // The variable goes before the group code 0 that ends the section.
  const std::size_t codeLine = dxf.rfind('\n', dxf.rfind('\n', headerEnd - 1) - 1) + 1;
  dxf.insert(codeLine, "  9" + eol + name + eol + " 70" + eol + text + eol);
}

void DeclareMetres(std::string& dxf) {
  SetDxfHeaderInteger(dxf, "$INSUNITS", 6);
  SetDxfHeaderInteger(dxf, "$MEASUREMENT", 1);
}

// GDAL's KML driver names its document by no option: the map's title goes
// in as the document's first child.
void NameKmlDocument(std::string& kml, const std::string& title) {
  const std::size_t document = kml.find("<Document");
  const std::size_t at = document == std::string::npos ? document : kml.find('>', document);
  if (at == std::string::npos) throw Failure("the KML driver wrote no document");
  std::string escaped;
  for (char c : title) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  kml.insert(at + 1, "\n<name>" + escaped + "</name>");
}

// The types GDAL and QGIS read a CSV's columns as, from the .csvt beside
// it (same name, extension csvt): one line of quoted type names.
std::string CsvtOf(const std::vector<std::string>& types) {
  std::string line;
  for (const std::string& t : types) line += (line.empty() ? "\"" : ",\"") + t + "\"";
  return line + "\n";
}

std::string CsvtPath(const std::string& path) {
  const std::string extension = Extension(path);
  return path.substr(0, path.size() - (extension.empty() ? 0 : extension.size() + 1)) + ".csvt";
}

// The type name of a column in a .csvt.
const char* TypeName(OGRFieldType type) {
  return type == OFTInteger ? "Integer" : type == OFTReal ? "Real" : "String";
}

// The survey times of a table's time column, as they are written: a
// DateTime column when every one is dated, a Time column when every one is
// a time of day only, else text.
class TimeColumn {
 public:
  explicit TimeColumn(const std::vector<Column>& columns) {
    for (const Column& c : columns)
      if (c.name == "time" && c.from == From::SemanticText) column_ = &c;
  }
  const Column* Which() const { return column_; }
  void Take(const MapObject& o) {
    if (!column_) return;
    const std::string text = o.Semantic(column_->semantic);
    if (text.empty()) return;
    const auto t = ParseSurveyTime(text);
    dated_ = dated_ && t && t->dated;
    ofDay_ = ofDay_ && t && !t->dated;
  }
  const char* Type() const { return dated_ ? "DateTime" : ofDay_ ? "Time" : "String"; }

 private:
  const Column* column_ = nullptr;
  bool dated_ = true, ofDay_ = true;
};

class Exporter {
 public:
  Exporter(HMAP map, int zone, const Selection& selection) : source_(map, selection), zone_(zone) {}

  Written WriteTable(const std::string& out, Format format, bool bom);
  Written WriteShapefiles(const std::string& out);
  Written WriteDxf(const std::string& out);
  Written WriteGpx(const std::string& out);
  // One line "X Y DEPTH" per point object with a numeric depth.
  Written WriteXyz(const std::string& out);

 private:
  std::vector<Column> ColumnsFor(Format format) const;
  // Creates the columns in `layer`; their field indices.
  std::vector<int> CreateColumns(Output& output, OGRLayer* layer, const std::vector<Column>& columns) const;
  // A column's value as text; nullopt when the object has none.
  std::optional<std::string> TextOf(const Column& c, const MapObject& o, const OGRGeometry* plane) const;
  // Fills the columns; texts longer than `maxBytes` (0: any) are cut and
  // counted by column.
  void Fill(OGRFeature& f, const std::vector<Column>& columns, const std::vector<int>& fields, const MapObject& o,
            const OGRGeometry* g, std::size_t maxBytes = 0, std::map<std::string, long long>* cut = nullptr) const;
  std::pair<double, double> Wgs84(double x, double y) const;

  ExportSource source_;
  int zone_;
  std::unique_ptr<PlaneToWgs84> toWgs84_;
};

std::pair<double, double> Exporter::Wgs84(double x, double y) const {
  double lon = 0, lat = 0;
  if (!toWgs84_->Transform(x, y, lon, lat))
    throw Failure("PROJ cannot give the position of plane point " + std::to_string(x) + ", " + std::to_string(y));
  return {lon, lat};
}

// Every table has the object's key (a GeoPackage as its feature id), code,
// kind and localization, the fix quality typed, its text and each other
// semantic by key. KML and GeoJSON add the name a viewer shows, KML's
// NAME semantic being that name; CSV adds the time, the first point and
// the whole shape as WKT.
std::vector<Column> Exporter::ColumnsFor(Format format) const {
  const std::vector<Semantic> semantics = source_.UsedSemantics();
  std::vector<Column> c;
  std::set<int> taken;
  if (format == Format::Kml || format == Format::GeoJson) c.push_back({"name", OFTString, From::Label});
  if (format == Format::Kml) c.push_back({"description", OFTString, From::KindName});
  if (format != Format::Gpkg) c.push_back({"key", OFTInteger, From::Key, 0, 10});
  c.push_back({"code", OFTInteger, From::Code, 0, 10});
  c.push_back({"kind", OFTString, From::Kind});
  c.push_back({"local", OFTString, From::Local});
  if (format == Format::Csv) {
    const int time = source_.SemanticCode(kTimeKey);
    c.push_back({"time", OFTString, From::SemanticText, time});
    taken.insert(time);
  }
  for (const TypedColumn& q : kTypedColumns)
    for (const Semantic& s : semantics)
      if (s.key == q.key) {
        c.push_back({q.column, q.type, From::SemanticNumber, s.code});
        taken.insert(s.code);
      }
  if (format == Format::Csv) {
    c.push_back({"X", OFTReal, From::X});
    c.push_back({"Y", OFTReal, From::Y});
  }
  c.push_back({"text", OFTString, From::Text});
  if (format == Format::Kml) taken.insert(source_.SemanticCode(kNameKey));
  // A semantic's key that names a typed column in another case (WATER_LEVEL,
  // a wreck's, beside a sounding's water_level) would be the same field to
  // GDAL: it takes its code along.
  auto named = [](const std::string& name) {
    return std::any_of(std::begin(kTypedColumns), std::end(kTypedColumns),
                       [&](const TypedColumn& k) { return EQUAL(k.column, name.c_str()); });
  };
  for (const Semantic& s : semantics)
    if (!taken.count(s.code))
      c.push_back({named(s.key) ? s.key + "_" + std::to_string(s.code) : s.key, OFTString, From::SemanticText, s.code});
  if (format == Format::Csv) c.push_back({"wkt", OFTString, From::Wkt});
  return c;
}

std::vector<int> Exporter::CreateColumns(Output& output, OGRLayer* layer, const std::vector<Column>& columns) const {
  // By index: GDAL finds fields by name in any case (NAME is name), and a
  // Shapefile shortens long names.
  std::vector<int> fields;
  for (const Column& c : columns) {
    output.Field(layer, c.name, c.type, c.width);
    fields.push_back(layer->GetLayerDefn()->GetFieldCount() - 1);
  }
  return fields;
}

std::optional<std::string> Exporter::TextOf(const Column& c, const MapObject& o, const OGRGeometry* g) const {
  auto some = [](std::string s) { return s.empty() ? std::nullopt : std::optional(std::move(s)); };
  switch (c.from) {
    case From::Key:
      return std::to_string(o.key);
    case From::Code:
      return std::to_string(o.code);
    case From::Kind:
      return some(o.kind);
    case From::Local:
      return LocalName(o.local);
    case From::Label:
      return source_.LabelOf(o);
    case From::KindName:
      return some(o.name);
    case From::Text:
      return some(o.text);
    case From::X:
    case From::Y:
      if (!o.First()) return std::nullopt;
      return CPLSPrintf("%.15g", c.from == From::X ? o.First()->first : o.First()->second);
    case From::Wkt: {
      if (!g) return std::nullopt;
      char* wkt = nullptr;
      g->exportToWkt(&wkt);
      std::string text(wkt ? wkt : "");
      CPLFree(wkt);
      return text;
    }
    case From::SemanticText:
    case From::SemanticNumber:
      return some(o.Semantic(c.semantic));
  }
  return std::nullopt;
}

void Exporter::Fill(OGRFeature& f, const std::vector<Column>& columns, const std::vector<int>& fields,
                    const MapObject& o, const OGRGeometry* g, std::size_t maxBytes,
                    std::map<std::string, long long>* cut) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const auto value = TextOf(c, o, g);
    if (!value) continue;
    switch (c.from) {
      case From::Key:
        f.SetField(fields[i], o.key);
        break;
      case From::Code:
        f.SetField(fields[i], o.code);
        break;
      case From::X:
      case From::Y:
        f.SetField(fields[i], c.from == From::X ? o.First()->first : o.First()->second);
        break;
      case From::SemanticNumber:
        SetNumber(f, fields[i], *value);
        break;
      default:
        if (maxBytes && value->size() > maxBytes) {
          ++(*cut)[c.name];
          f.SetField(fields[i], CutUtf8(*value, maxBytes).c_str());
        } else {
          f.SetField(fields[i], value->c_str());
        }
    }
  }
}

Written Exporter::WriteTable(const std::string& out, Format format, bool bom) {
  const bool geographic = format == Format::GeoJson || format == Format::Kml;
  if (geographic) toWgs84_ = std::make_unique<PlaneToWgs84>(zone_);
  const std::vector<Column> columns = ColumnsFor(format);

  // KML through GDAL's KML driver, which writes each placemark as it comes
  // (LIBKML builds the whole document first, in time growing with the
  // square of the placemarks): the name and description fields become the
  // placemarks' own, the layer's name, the schema's id, stays an XML
  // identifier, and the map's title names the document afterwards.
  const char* const kmlOptions[] = {"NameField=name", "DescriptionField=description", nullptr};
  const char* driver = format == Format::Csv       ? "CSV"
                       : format == Format::GeoJson ? "GeoJSON"
                       : format == Format::Kml     ? "KML"
                                                   : "GPKG";
  // GDAL and QGIS type a CSV's columns by the .csvt beside it.
  const std::string csvt = format == Format::Csv ? CsvtPath(out) : std::string();
  Output output(out, driver, format == Format::Kml ? kmlOptions : nullptr,
                csvt.empty() ? std::vector<std::string>{} : std::vector<std::string>{csvt});
  OGRSpatialReference srs;
  const OGRSpatialReference* layerSrs = nullptr;
  if (geographic) {
    srs.importFromEPSG(4326);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    layerSrs = &srs;
  } else if (format == Format::Gpkg && zone_ > 0) {
    srs = ZoneSrs(zone_);
    layerSrs = &srs;
  }
  // GeoJSON's default of 7 decimals is a centimetre; keep a tenth of a millimetre.
  const char* const geojsonOptions[] = {"RFC7946=YES", "COORDINATE_PRECISION=9", "WRITE_NAME=NO", nullptr};
  const char* const gpkgOptions[] = {"FID=objkey", nullptr};
  // Spreadsheet programs take a UTF-8 file for one only with the mark.
  const char* const csvOptions[] = {"STRING_QUOTING=IF_NEEDED", bom ? "WRITE_BOM=YES" : nullptr, nullptr};
  const char* const* layerOptions = format == Format::GeoJson ? geojsonOptions
                                    : format == Format::Gpkg  ? gpkgOptions
                                    : format == Format::Csv   ? csvOptions
                                                              : nullptr;
  OGRLayer* layer = output.Layer("objects", layerSrs, format == Format::Csv ? wkbNone : wkbUnknown, layerOptions);
  const std::vector<int> fields = CreateColumns(output, layer, columns);

  const PointTo plane = PlaneInGisOrder;
  const PointTo wgs84 = [this](double x, double y) { return Wgs84(x, y); };
  long long written = 0;
  TimeColumn times(columns);
  source_.ForEach([&](const MapObject& o) {
    auto geometry = GeometryOf(o, geographic ? wgs84 : plane);
    OGRFeature f(layer->GetLayerDefn());
    if (format == Format::Gpkg) f.SetFID(o.key);
    Fill(f, columns, fields, o, geometry.get());
    if (format != Format::Csv && geometry) f.SetGeometryDirectly(geometry.release());
    output.Add(layer, f);
    times.Take(o);
    ++written;
  });
  output.Close();
  if (format == Format::Csv) {
    std::vector<std::string> types;
    for (const Column& c : columns)
      types.push_back(c.from == From::Wkt ? "WKT" : &c == times.Which() ? times.Type() : TypeName(c.type));
    WriteNewFile(csvt, CsvtOf(types));
  }
  output.Keep();
  if (format == Format::Kml) {
    const std::string title = FromLibrary(mapGetMapName(source_.Map()));
    RewriteFile(out, [&](std::string& kml) { NameKmlDocument(kml, title.empty() ? "objects" : title); });
  }
  Written w;
  w.files.emplace_back(out, written);
  return w;
}

// One Shapefile set for each kind of shape the objects have, OUT_points,
// OUT_lines …, each with the columns of a table, its texts declared UTF-8
// (.cpg) and, for a zone map, the map's coordinate system with the survey's
// shift (.prj, written here: GDAL writes a .prj in a form that has no room
// for the shift).
Written Exporter::WriteShapefiles(const std::string& out) {
  std::string base = out;
  std::string extension = Extension(base);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "shp") base.resize(base.size() - 4);
  auto files = [&](std::size_t set) {
    const std::string stem = base + kShapeSets[set].suffix;
    return std::vector<std::string>{stem + ".shp", stem + ".shx", stem + ".dbf", stem + ".prj", stem + ".cpg"};
  };
  std::vector<Column> columns = ColumnsFor(Format::Shp);
  // Which sets there are, and how wide each text column must be.
  long long count[std::size(kShapeSets)] = {};
  long long withoutPoints = 0;
  std::vector<std::size_t> widths(columns.size(), 1);
  source_.ForEach([&](const MapObject& o) {
    const auto g = GeometryOf(o, PlaneInGisOrder);
    if (!g || g->IsEmpty()) return void(++withoutPoints);
    ++count[ShapeSetOf(*g)];
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].type == OFTString)
        if (const auto value = TextOf(columns[i], o, g.get())) widths[i] = std::max(widths[i], value->size());
  });
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].type == OFTString) columns[i].width = static_cast<int>(std::min(widths[i], kShapefileText));
  for (std::size_t set = 0; set < std::size(kShapeSets); ++set)
    if (count[set])
      for (const std::string& file : files(set)) MustBeNew(file);

  const char* const layerOptions[] = {"ENCODING=UTF-8", nullptr};
  std::vector<std::unique_ptr<Output>> outputs(std::size(kShapeSets));
  std::vector<OGRLayer*> layers(std::size(kShapeSets), nullptr);
  std::vector<int> fields;  // the same in every set
  for (std::size_t set = 0; set < std::size(kShapeSets); ++set) {
    if (!count[set]) continue;
    const std::vector<std::string> names = files(set);
    outputs[set] = std::make_unique<Output>(names[0], "ESRI Shapefile", nullptr,
                                            std::vector<std::string>(names.begin() + 1, names.end()));
    const std::string layerName = names[0].substr(names[0].rfind('/') + 1, names[0].size() - 4 - names[0].rfind('/') - 1);
    layers[set] = outputs[set]->Layer(layerName.c_str(), nullptr, kShapeSets[set].type, layerOptions);
    fields = CreateColumns(*outputs[set], layers[set], columns);
  }
  std::map<std::string, long long> cut;
  source_.ForEach([&](const MapObject& o) {
    auto g = GeometryOf(o, PlaneInGisOrder);
    if (!g || g->IsEmpty()) return;
    const std::size_t set = ShapeSetOf(*g);
    OGRFeature f(layers[set]->GetLayerDefn());
    Fill(f, columns, fields, o, g.get(), kShapefileText, &cut);
    f.SetGeometryDirectly(g.release());
    outputs[set]->Add(layers[set], f);
  });
  Written w;
  for (std::size_t set = 0; set < std::size(kShapeSets); ++set) {
    if (!outputs[set]) continue;
    outputs[set]->Close();
    if (zone_ > 0) {
      const std::string prj = files(set)[3];
      std::ofstream file(prj, std::ios::binary);
      file << Sk42ZoneWkt(zone_);
      if (!file.flush()) throw Failure("cannot write " + prj);
    }
    w.files.emplace_back(outputs[set]->Path(), count[set]);
  }
  for (auto& o : outputs)
    if (o) o->Keep();
  if (w.files.empty()) w.notes.push_back("no object has points: no Shapefile written");
  w.leftOut = withoutPoints;
  w.leftOutWhy = "objects without points";
  for (const auto& [column, n] : cut)
    w.notes.push_back("cut " + std::to_string(n) + " texts of column " + column + " to the " +
                      std::to_string(kShapefileText) + " bytes a Shapefile column holds");
  return w;
}

// A drawing as drafting programs take a plan: points, lines and area
// outlines on a layer per kind, texts as texts along their baseline (2.5 mm
// high at the map's scale); plane coordinates, x east, y north. DXF keeps
// no attributes.
Written Exporter::WriteDxf(const std::string& out) {
  // Areas as closed outlines, as a plan draws them, not solid hatches.
  CPLConfigOptionSetter outlines("DXF_WRITE_HATCH", "NO", false);
  Output output(out, "DXF", nullptr);
  OGRLayer* layer = output.Layer("entities", nullptr, wkbUnknown, nullptr);
  const double height = 2.5e-3 * std::max(1, mapGetMapScale(source_.Map()));
  Written w{{{out, 0}}, 0, "objects without points", {}};
  source_.ForEach([&](const MapObject& o) {
    auto g = GeometryOf(o, PlaneInGisOrder);
    if (!g || g->IsEmpty()) return void(++w.leftOut);
    OGRFeature f(layer->GetLayerDefn());
    f.SetField("Layer", DxfLayer(o).c_str());
    if (o.local == LOCAL_TEXT && !o.text.empty()) {
      // From its first point towards the second; one that would read
      // upside down turns round and ends there, as the map draws it.
      const auto [east, north] = PlaneInGisOrder(o.First()->first, o.First()->second);
      double angle = 0;
      if (o.PointCount() > 1 && o.parts[0].size() > 1) {
        const auto [e2, n2] = PlaneInGisOrder(o.parts[0][1].first, o.parts[0][1].second);
        if (e2 != east || n2 != north) angle = std::atan2(n2 - north, e2 - east) * 180 / M_PI;
      }
      int anchor = 1;  // left end of the baseline
      if (angle > 90.5 || angle < -90.5) {
        angle += angle > 0 ? -180 : 180;
        anchor = 3;  // right end
      }
      f.SetStyleString(CPLSPrintf("LABEL(f:\"DejaVu Sans\",t:\"%s\",a:%.3f,s:%.3fg,p:%d)", StyleText(o.text).c_str(),
                                  angle, height, anchor));
      f.SetGeometryDirectly(new OGRPoint(east, north));
    } else {
      f.SetGeometryDirectly(g.release());
    }
    output.Add(layer, f);
    ++w.files[0].second;
  });
  output.Finish();
  RewriteFile(out, DeclareMetres);
  return w;
}

Written Exporter::WriteGpx(const std::string& out) {
  toWgs84_ = std::make_unique<PlaneToWgs84>(zone_);
  const int timeCode = source_.SemanticCode(kTimeKey);
  const int satellitesCode = source_.SemanticCode("SATELLITES"), hdopCode = source_.SemanticCode("HDOP");
  const std::string ns = std::string("GPX_EXTENSIONS_NS=") + kGpxNamespace,
                    nsUri = std::string("GPX_EXTENSIONS_NS_URL=") + kGpxNamespaceUri;
  const char* const options[] = {"GPX_USE_EXTENSIONS=YES", ns.c_str(), nsUri.c_str(), nullptr};
  Output output(out, "GPX", options);
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* waypoints = output.Layer("waypoints", &wgs84, wkbPoint, nullptr);
  // Every semantic of the objects goes into an extension under its key in
  // lower case (<lotvel:fixno>), the object's whole record: GPX's own time,
  // sat and hdop are given from them for other programs. A key GPX has a
  // field of its own for gets "sem_" (<lotvel:sem_time>).
  std::vector<std::pair<int, std::string>> extensionFields;
  for (const Semantic& s : source_.UsedSemantics()) {
    std::string key = s.key;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool gpxOwn = waypoints->GetLayerDefn()->GetFieldIndex(key.c_str()) >= 0 || key.rfind("track_", 0) == 0;
    extensionFields.emplace_back(s.code, gpxOwn ? "sem_" + key : key);
  }
  auto extensions = [&](OGRLayer* layer) {
    output.Field(layer, "key", OFTInteger);
    output.Field(layer, "code", OFTInteger);
    for (const auto& [code, field] : extensionFields) output.Field(layer, field, OFTString);
  };
  extensions(waypoints);
  long long written = 0, leftOut = 0;
  // A waypoint or track point: the object's first point, its time when
  // dated, its fix quality, key, code and semantics.
  auto add = [&](OGRLayer* layer, OGRFeature& f, const MapObject& obj) {
    const auto t = ParseSurveyTime(obj.Semantic(timeCode));
    if (t && t->dated) f.SetField("time", t->year, t->month, t->day, t->hour, t->minute, static_cast<float>(t->second), 100);
    if (satellitesCode) SetNumber(f, f.GetFieldIndex("sat"), obj.Semantic(satellitesCode));
    if (hdopCode) SetNumber(f, f.GetFieldIndex("hdop"), obj.Semantic(hdopCode));
    f.SetField("key", obj.key);
    f.SetField("code", obj.code);
    for (const auto& [code, field] : extensionFields) {
      const std::string value = obj.Semantic(code);
      if (!value.empty()) f.SetField(field.c_str(), value.c_str());
    }
    const auto [lon, lat] = Wgs84(obj.First()->first, obj.First()->second);
    f.SetGeometryDirectly(new OGRPoint(lon, lat));
    output.Add(layer, f);
    ++written;
  };
  // First the waypoints in key order, remembering the track points.
  std::vector<std::pair<int, std::string>> track;
  source_.ForEach([&](const MapObject& o) {
    if (o.local != LOCAL_MARK || o.PointCount() == 0) return void(++leftOut);
    if (o.kind == kTrackKind) return void(track.emplace_back(o.key, o.Semantic(timeCode)));
    OGRFeature f(waypoints->GetLayerDefn());
    f.SetField("name", source_.LabelOf(o).c_str());
    f.SetField("desc", o.name.c_str());
    add(waypoints, f, o);
  });
  if (!track.empty()) {
    OGRLayer* points = output.Layer("track_points", &wgs84, wkbPoint, nullptr);
    extensions(points);
    int number = 0;
    MapObject o;
    for (int key : TrackOrder(std::move(track))) {
      source_.Read(key, o);
      OGRFeature f(points->GetLayerDefn());
      f.SetField("track_fid", 0);
      f.SetField("track_seg_id", 0);
      f.SetField("track_seg_point_id", number++);
      add(points, f, o);
    }
  }
  output.Finish();
  RewriteFile(out, AddGarminDepths);
  return {{{out, written}}, leftOut, "objects that are not points (GPX holds waypoints and tracks)", {}};
}

Written Exporter::WriteXyz(const std::string& out) {
  const int depthCode = source_.SemanticCode("DEPTH");
  // GDAL reads the lines as a table (CSV:OUT with -oo SEPARATOR=SPACE
  // -oo HEADERS=NO) typed by the .csvt beside them.
  const std::string csvt = CsvtPath(out);
  MustBeNew(csvt);
  // Written beside and linked into place: a failure leaves no half file,
  // and an existing file is never replaced (link refuses one).
  const std::string part = out + ".part";
  std::FILE* file = nullptr;
  if (const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) {
    file = ::fdopen(fd, "w");
    if (!file) ::close(fd);
  }
  if (!file) throw Failure("cannot write " + out + ": " + std::strerror(errno));
  long long written = 0, leftOut = 0;
  source_.ForEach([&](const MapObject& o) {
    char* end = nullptr;
    const std::string text = depthCode ? o.Semantic(depthCode) : std::string();
    const double depth = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (o.local != LOCAL_MARK || !o.First() || text.empty() || *end != '\0' || !std::isfinite(depth))
      return void(++leftOut);
    std::fprintf(file, "%.3f %.3f %.2f\n", o.First()->first, o.First()->second, depth);
    ++written;
  });
  const bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  const int error = errno;
  std::fclose(file);
  if (!ok || ::link(part.c_str(), out.c_str()) != 0) {
    const int why = ok ? errno : error;
    ::unlink(part.c_str());
    throw Failure("cannot write " + out + ": " + std::strerror(why));
  }
  ::unlink(part.c_str());
  try {
    WriteNewFile(csvt, CsvtOf({"Real", "Real", "Real"}));
  } catch (const Failure&) {
    ::unlink(out.c_str());
    throw;
  }
  return {{{out, written}}, leftOut, "objects that are no points with a depth", {}};
}

}  // namespace

int Export(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--codes", "--format"}, {"--bom"});
  if (a.words.size() != 2) throw Failure(Usage("export"));
  const std::string& out = a.words[1];
  if (!a.Has("--format") && Extension(out).empty())
    throw Failure(out + " has no extension to tell the format by; give --format (" + kFormatNames + ")");
  const Format format = FormatOf(a.Has("--format") ? a.Get("--format", "") : Extension(out));
  const bool bom = a.Has("--bom");
  if (bom && format != Format::Csv) throw Failure("--bom goes only with csv");
  const Selection selection = a.Has("--codes") ? CodesOf(a.Get("--codes", "")) : Selection{};
  GdalSession gdal;
  // A Shapefile export writes sets named after OUT, checked each.
  if (format != Format::Shp) MustBeNew(out);
  const Document doc(a.words[0]);
  const int zone = MapZone(doc.Handle());
  if (zone == 0 && InWgs84(format))
    throw Failure("the map is a plain plane without a coordinate system: it goes only to csv, gpkg, shp or dxf");
  Exporter exporter(doc.Handle(), zone, selection);
  const Written w = format == Format::Xyz   ? exporter.WriteXyz(out)
                    : format == Format::Gpx ? exporter.WriteGpx(out)
                    : format == Format::Shp ? exporter.WriteShapefiles(out)
                    : format == Format::Dxf ? exporter.WriteDxf(out)
                                            : exporter.WriteTable(out, format, bom);
  for (const auto& [file, n] : w.files) std::printf("exported %lld objects to %s\n", n, file.c_str());
  if (w.leftOut) std::printf("left out %lld %s\n", w.leftOut, w.leftOutWhy.c_str());
  for (const std::string& note : w.notes) std::printf("note: %s\n", note.c_str());
  return 0;
}

}  // namespace mapcli
