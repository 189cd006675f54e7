// lotvel-map: creates, describes and fills map files through the GIS access
// library's C entry points only, for surveyors' scripts and outside tests;
// imports from and exports to other GIS through GDAL/OGR and PROJ.
// Terminal text is UTF-8; the library speaks code page 1251.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "importrules.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "sk42system.h"
#include "zuvedoza.h"

using namespace mapcli;

namespace {

// Copies at most size - 1 bytes and never writes the last one, so the terminator comes from the
// zeroed record (r{}) each caller starts with. Code page 1251 is one byte per character, so the
// cut never splits a character.
void CopyField(char* field, std::size_t size, const std::string& utf8) {
  const std::string cp = ToLibrary(utf8);
  std::strncpy(field, cp.c_str(), size - 1);  // cut to the field, as the forms do
}

// --frame X1,Y1,X2,Y2: plane metres, south, west, north, east.
MAPDFRAME FramePlane(const std::string& text) {
  const auto v = FourNumbers(text, "frame");
  const MAPDFRAME f{v[0], v[1], v[2], v[3]};
  // X runs south to north and Y west to east, and both must strictly grow. "0,0,1000,1000" passes;
  // "1000,0,0,1000" fails.
  if (!(f.X2 > f.X1 && f.Y2 > f.Y1)) throw Failure("frame must run south to north and west to east: " + text);
  return f;
}

// A new user map without a name is named after where it lies: its zone and
// the south-west corner of its border (none given: the library's first).
std::string SiteName(int zone, const MAPDFRAME& border) {
  char corner[64];
  // The corner is rounded to whole metres. For example, zone 12 with X1 4850000.4 and Y1 12500000
  // gives "Зона 12: 4850000, 12500000". Without --frame the border is all zero.
  std::snprintf(corner, sizeof corner, "%.0f, %.0f", border.X1, border.Y1);
  return (zone > 0 ? "Зона " + std::to_string(zone) : std::string("Без зоны")) + ": " + corner;
}

int CreatePlan(int argc, char** argv) {
  // Words are counted from argv[2], past the program and the command. The two positional words go
  // straight to the library call.
  const Args a(argc, argv, 2,
               {"--title", "--scale", "--nomenclature", "--sheet", "--header", "--lower", "--upper", "--frame"});
  if (a.words.size() != 2) throw Failure(Usage("create-plan"));
  MAPPLANREC r{};
  // Both records carry their own size as the library's forms do. Every other field not set below
  // stays zero.
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  CopyField(r.Name, sizeof r.Name, a.Get("--title", "Залив петра Великого"));
  r.Scale = Number<int>(a.Get("--scale", "2000"), "scale");
  CopyField(r.Sheet.Nomenclature, sizeof r.Sheet.Nomenclature, a.Get("--nomenclature", "2-07-35"));
  CopyField(r.Sheet.ListName, sizeof r.Sheet.ListName, a.Get("--sheet", "б.Патрокл"));
  CopyField(r.Sheet.FileName, sizeof r.Sheet.FileName, a.Get("--header", "2-07-35       "));
  // The sheet: --frame, or the square --lower ... --upper on both axes.
  MAPDFRAME f{};
  if (a.Has("--frame")) {
    if (a.Has("--lower") || a.Has("--upper")) throw Failure("give either --frame or --lower/--upper");
    f = FramePlane(a.Get("--frame", ""));
  } else {
    // Without --frame the sheet is a square. The defaults 0 and 1000 give 0..1000 metres on both
    // axes.
    f.X1 = f.Y1 = Number<int>(a.Get("--lower", "0"), "lower bound");
    f.X2 = f.Y2 = Number<int>(a.Get("--upper", "1000"), "upper bound");
  }
  // Corners go south-west, north-west, north-east, then south-east.
  r.Sheet.Corner[0] = {f.X1, f.Y1};
  r.Sheet.Corner[1] = {f.X2, f.Y1};
  r.Sheet.Corner[2] = {f.X2, f.Y2};
  r.Sheet.Corner[3] = {f.X1, f.Y2};
  const HMAP map = mapCreatePlane(ToLibrary(a.words[0]).c_str(), ToLibrary(a.words[1]).c_str(), &r);
  if (!map) Fail("cannot create " + a.words[0]);
  // The map is only created here; nothing is written into it, so it is closed at once.
  mapCloseMap(map);
  return 0;
}

int CreateSite(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--name", "--scale", "--parallel", "--zone", "--frame"});
  if (a.words.size() != 2) throw Failure(Usage("create-site"));
  MAPSITEREC r{};
  r.Length = sizeof r;
  // Zone 0 stands for no zone. The zone is range-checked only when given.
  r.Zone = a.Has("--zone") ? Number<int>(a.Get("--zone", "0"), "zone") : 0;
  // Every zone a survey can record in, west longitudes included.
  if (a.Has("--zone") && !IsZone(r.Zone))
    throw Failure("zone " + std::to_string(r.Zone) + " is not an SK-42 Gauss-Kruger zone of the maps (" +
                  std::to_string(kFirstZone) + " to " + std::to_string(kLastZone) + ")");
  r.Kind = a.Has("--zone") ? 2 : 1;
  r.Scale = Number<int>(a.Get("--scale", "2000"), "scale");
  // The parallel is read as a whole number, then stored in every element of MainParallel.
  const double parallel = Number<int>(a.Get("--parallel", "0"), "main parallel");
  for (double& p : r.MainParallel) p = parallel;
  const MAPDFRAME border = a.Has("--frame") ? FramePlane(a.Get("--frame", "")) : MAPDFRAME{};
  CopyField(r.Name, sizeof r.Name, a.Has("--name") ? a.Get("--name", "") : SiteName(r.Zone, border));
  const HMAP map = mapCreateSite(ToLibrary(a.words[0]).c_str(), ToLibrary(a.words[1]).c_str(), &r);
  if (!map) Fail("cannot create " + a.words[0]);
  // The border is set only when --frame was given; otherwise framed is true. The map is closed
  // before the failure is thrown, so the handle is released either way.
  const bool framed = !a.Has("--frame") || mapSetSiteBorder(map, mapGetSiteIdent(map, 0), &border, MAPPLACE_PLANE);
  mapCloseMap(map);
  if (!framed) Fail("cannot set the border of " + a.words[0]);
  return 0;
}

int Info(int argc, char** argv) {
  const Args a(argc, argv, 2, {});
  if (a.words.size() != 1) throw Failure(Usage("info"));
  const Document doc(a.words[0]);
  const HMAP m = doc.Handle();
  std::printf("name\t%s\n", FromLibrary(mapGetMapName(m)).c_str());
  std::printf("type\t%d\n", mapGetMapType(m));
  std::printf("scale\t%d\n", mapGetMapScale(m));
  std::printf("extent\t%.3f\t%.3f\t%.3f\t%.3f\n", mapGetMapX1(m), mapGetMapY1(m), mapGetMapX2(m), mapGetMapY2(m));
  std::printf("sheets\t%d\n", mapGetListCount(m));
  std::printf("classifier\t%s\n", FromLibrary(mapGetRscName(m, m)).c_str());
  // A null buffer with size 0 asks only for the number of keys. List uses the same call before
  // filling its buffer.
  std::printf("objects\t%d\n", mapGetObjectKeys(m, m, nullptr, 0));
  std::printf("geodetic\t%s\n", mapIsGeoSupported(m) ? "yes" : "no");
  std::printf("user maps\t%d\n", mapGetSiteCount(m));
  std::printf("rasters\t%d\n", mapGetRstCount(m));
  std::printf("matrices\t%d\n", mapGetMtrCount(m));
  return 0;
}

int List(int argc, char** argv) {
  const Args a(argc, argv, 2, {});
  if (a.words.size() != 1) throw Failure(Usage("list"));
  const Document doc(a.words[0]);
  const HMAP m = doc.Handle();
  // Two calls: the first sizes the buffer, the second fills it.
  std::vector<int32_t> keys(static_cast<std::size_t>(mapGetObjectKeys(m, m, nullptr, 0)));
  mapGetObjectKeys(m, m, keys.data(), static_cast<int>(keys.size()));
  for (int32_t key : keys) {
    const HOBJ obj = mapReadObjectByKey(m, m, key);
    if (!obj) Fail("cannot read object " + std::to_string(key));
    // Line: key, code, localization, segment, sheet name, point count, the X Y pairs of every
    // part, then the text. All fields are tab-separated.
    std::string line = std::to_string(key) + '\t' + std::to_string(mapObjectExcode(obj)) + '\t' +
                       std::to_string(mapObjectLocal(obj)) + '\t' + std::to_string(mapSegmentNumber(obj)) + '\t' +
                       FromLibrary(mapListName(obj));
    int points = 0;
    std::string coords;
    for (int part = 0; part < mapPolyCount(obj); ++part)
      for (int i = 1; i <= mapPointCount(obj, part); ++i) {
        double x = 0, y = 0;
        mapGetPlanePoint(obj, i, part, &x, &y);
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "\t%.3f\t%.3f", x, y);
        coords += buffer;
        ++points;
      }
    line += '\t' + std::to_string(points) + coords + '\t' + FromLibrary(mapGetText(obj, 0));
    std::printf("%s\n", line.c_str());
    // Freed each time round, so only one object is held at once. When the read failed, Fail throws
    // before any free is needed.
    mapFreeObject(obj);
  }
  return 0;
}

int Add(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--code", "--local", "--text", "--bot-scale", "--semantic"});
  // Words are the map plus X Y pairs, so an odd count of at least 3 means at least one whole
  // point.
  if (a.words.size() < 3 || a.words.size() % 2 != 1 || !a.Has("--code") || !a.Has("--local"))
    throw Failure(Usage("add"));
  const int code = Number<int>(a.Get("--code", ""), "code");
  const int local = Number<int>(a.Get("--local", ""), "localization");
  if (local < 0 || local > 5) throw Failure("localization must be 0 to 5");
  std::vector<double> xy;
  // Coordinates are parsed before the map is opened, so a bad number fails without touching the
  // file.
  for (std::size_t i = 1; i < a.words.size(); ++i) xy.push_back(Number<double>(a.words[i], "coordinate"));
  const Document doc(a.words[0]);
  // Semantics by the classifier's key (FIXNO=3) or by code (100=3).
  std::vector<std::pair<int, std::string>> semantics;
  for (const std::string& s : a.All("--semantic")) {
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) throw Failure("semantic must be KEY=VALUE: " + s);
    const std::string key = s.substr(0, eq);
    // An all-digit key is taken as a semantic code as it stands. Any other key is looked up in the
    // map's classifier.
    const bool numeric = key.find_first_not_of("0123456789") == std::string::npos;
    const int code = numeric ? Number<int>(key, "semantic code") : SemanticByKey(mapGetRscIdent(doc.Handle(), doc.Handle()), key);
    if (code <= 0) throw Failure("the map's classifier has no semantic " + key);
    semantics.emplace_back(code, ToLibrary(s.substr(eq + 1)));
  }
  // The survey recorder's calls: create, register, points, text, scale, commit.
  const HeldObject held(mapCreateObject(doc.Handle(), 1, kObjectKind, 0));
  const HOBJ obj = held.Handle();
  if (!obj) Fail("cannot create an object in " + a.words[0]);
  mapRegisterObject(obj, code, local);
  // ok stops at the first failing call, and && skips every later one. The object is committed only
  // when all succeeded.
  bool ok = true;
  for (std::size_t i = 0; i < xy.size(); i += 2) ok = ok && mapAppendPointPlane(obj, xy[i], xy[i + 1], 0) > 0;
  if (ok && a.Has("--text")) ok = mapPutText(obj, ToLibrary(a.Get("--text", "")).c_str(), 0) == 1;
  for (const auto& [code, value] : semantics) ok = ok && mapAppendSemantic(obj, code, value.c_str()) == 1;
  if (ok && a.Has("--bot-scale")) ok = mapSetObjectBotScale(obj, Number<int>(a.Get("--bot-scale", ""), "bottom scale")) == 1;
  // HeldObject frees the object on every path, the throws from Fail included.
  const int key = ok ? mapCommitWithPlace(obj) : 0;
  if (!ok) Fail("invalid object");
  if (!key) Fail("cannot store the object in " + a.words[0]);
  std::printf("%d\n", key);
  return 0;
}

// Picture size of a rendering: at most this many pixels in all (ARGB, 4 bytes
// each), so a mistyped size fails at once instead of exhausting memory.
constexpr long long kMaxRenderPixels = 400LL * 1000 * 1000;
// The rendering is drawn in pieces the size of a common screen, as the map
// view draws its window, so the library never draws more at once.
constexpr int kTileWidth = 1024, kTileHeight = 768;

std::pair<double, double> PlanePair(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) throw Failure("centre must be X,Y in plane metres: " + text);
  return {Number<double>(text.substr(0, comma), "centre X"), Number<double>(text.substr(comma + 1), "centre Y")};
}

std::pair<int, int> SizePair(const std::string& text) {
  // Only a lower-case x separates the numbers, so "800x600" works and "800X600" fails.
  const auto x = text.find('x');
  if (x == std::string::npos) throw Failure("size must be WIDTHxHEIGHT in pixels: " + text);
  const int w = Number<int>(text.substr(0, x), "width"), h = Number<int>(text.substr(x + 1), "height");
  // The product is taken in 64 bits, so sizes such as 100000x100000 are refused instead of
  // overflowing int.
  if (w < 1 || h < 1 || static_cast<long long>(w) * h > kMaxRenderPixels) throw Failure("bad picture size: " + text);
  return {w, h};
}

int Render(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--out", "--scale", "--size", "--center", "--view-type", "--raster"});
  if (a.words.size() != 1 || !a.Has("--out"))
    throw Failure(Usage("render"));
  // Fonts need the application object; no window is ever shown. Qt's own
  // notes (a missing runtime folder and the like) would only blur the one
  // line a failure prints.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "lotvel-map: %s\n", qPrintable(text));
  });
  // Only the program name reaches Qt, so the command's options are never parsed as Qt's. qtArgc
  // lives in this scope because QGuiApplication keeps a reference to it.
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  const Document doc(a.words[0]);
  const HMAP m = doc.Handle();
  // Rasters under the map, as the view appends them.
  for (const std::string& raster : a.All("--raster"))
    if (!mapOpenRstForMap(m, ToLibrary(raster).c_str(), 0)) Fail("cannot open the raster " + raster);
  // Without --scale, the map's own scale is used.
  const int scale = a.Has("--scale") ? Number<int>(a.Get("--scale", ""), "scale") : mapGetMapScale(m);
  if (scale < 1) throw Failure("scale must be positive");
  int32_t px = 0, py = 0;
  if (!mapSetViewScale(m, &px, &py, static_cast<float>(scale))) Fail("cannot set the scale");
  if (a.Has("--view-type") && !mapSetViewType(m, Number<int>(a.Get("--view-type", ""), "view type")))
    throw Failure("view type must be 1 to 8");
  // Without a size the whole picture; without a centre the extent's.
  int width = mapGetPictureWidth(m), height = mapGetPictureHeight(m);
  if (a.Has("--size")) std::tie(width, height) = SizePair(a.Get("--size", ""));
  if (width < 1 || height < 1 || static_cast<long long>(width) * height > kMaxRenderPixels)
    throw Failure("the picture at this scale is too large; give --size or a smaller scale");
  auto [cx, cy] = a.Has("--center") ? PlanePair(a.Get("--center", ""))
                                    : std::pair{(mapGetMapX1(m) + mapGetMapX2(m)) / 2, (mapGetMapY1(m) + mapGetMapY2(m)) / 2};
  // The centre is converted in place from plane metres to picture pixels.
  if (!mapPlaneToPicture(m, &cx, &cy)) Fail("cannot place the centre");
  // left and top are the picture's upper-left corner in picture pixels. For example, centre 5000
  // with width 1024 gives left 4488.
  const double left = std::round(cx - width / 2.0), top = std::round(cy - height / 2.0);
  // Keeping every edge below 2e9 lets the int32_t casts of the tile rectangles hold the values.
  if (!(std::abs(left) < 2e9 && std::abs(top) < 2e9 && std::abs(left + width) < 2e9 && std::abs(top + height) < 2e9))
    throw Failure("the centre lies too far from the map");

  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw Failure("not enough memory for the picture");
  image.fill(Qt::white);
  QPainter painter(&image);
  // With width 2500, tiles start at 0, 1024 and 2048, and the last is 452 pixels wide through the
  // std::min.
  for (int ty = 0; ty < height; ty += kTileHeight)
    for (int tx = 0; tx < width; tx += kTileWidth) {
      painter.save();
      // The painter is moved to the tile, while r gives the tile's place in the picture. save and
      // restore undo the move before the next tile.
      painter.translate(tx, ty);
      const MAPRECT r{static_cast<int32_t>(left) + tx, static_cast<int32_t>(top) + ty,
                      static_cast<int32_t>(left) + std::min(width, tx + kTileWidth),
                      static_cast<int32_t>(top) + std::min(height, ty + kTileHeight)};
      const int ok = mapPaint95(m, &painter, 0, &r);
      painter.restore();
      // Checked after restore, so the painter's state stack is balanced when the throw unwinds.
      if (!ok) Fail("cannot draw the map");
    }
  // The painter is ended before saving, so the image is no longer being painted when it is
  // written.
  painter.end();
  if (!image.save(QString::fromStdString(a.Get("--out", "")), "PNG")) throw Failure("cannot write " + a.Get("--out", ""));
  // Prints width, height and the scale the library reports for the view.
  std::printf("%d\t%d\t%d\n", width, height, mapGetShowScale(m));
  return 0;
}

int Check(int argc, char** argv) {
  const Args a(argc, argv, 2, {});
  if (a.words.size() != 1) throw Failure(Usage("check"));
  // The check's result is printed as a number, and the exit status is 0 whatever it is.
  std::printf("%d\n", mapCheckFile(ToLibrary(a.words[0]).c_str()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::pair<const char*, int (*)(int, char**)> commands[] = {
      {"create-plan", CreatePlan}, {"create-site", CreateSite}, {"info", Info},     {"list", List},
      {"add", Add},                {"check", Check},            {"render", Render}, {"import", Import},
      {"export", Export},          {"add-raster", AddRaster},   {"plan-lines", PlanLines},
      {"push", Push},              {"pull", Pull},            {"office-init", OfficeInit},
      {"soundings", Soundings},    {"tide", Tide},            {"crosscheck", Crosscheck},
      {"surface", Surface},        {"contours", Contours}};
  const std::string command = argc > 1 ? argv[1] : "";
  // Help is handled before the library is started, so it works without any map or library setup.
  if (command == "--help" || command == "-h" || command == "help") {
    if (argc > 2 && PrintCommandHelp(argv[2])) return 0;
    PrintHelp();
    return 0;
  }
  // COMMAND --help anywhere among its words, or -h right after it.
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || (i == 2 && std::strcmp(argv[i], "-h") == 0))
      if (PrintCommandHelp(command)) return 0;
  // The library is set up once for every command, and its messages are caught before any command
  // runs.
  mapZuvEdozasStart();
  mapSetMapAccessLanguage(1);
  CatchLibraryMessages();
  try {
    for (const auto& [name, run] : commands)
      if (command == name) return run(argc, argv);
    throw Failure(command.empty() ? "no command; lotvel-map --help lists them"
                                  : "unknown command " + command + "; lotvel-map --help lists them");
  } catch (const std::exception& e) {
    // One line, whatever a library's message held.
    std::string text = e.what();
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "lotvel-map: %s\n", text.c_str());
    return 1;
  }
}
