// Opening, creating and describing documents.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cp1251.h"
#include "engine.h"

using namespace gis;

namespace {

// A zero-terminated field of a record, never read past its size.
std::string Field(const char* field, std::size_t size) {
  // strnlen stops at size, so a record field with no terminating zero is read only to its end. The
  // text is then converted from CP1251 to UTF-8.
  return cp1251::ToUtf8(std::string(field, strnlen(field, size)));
}

// Refuses NaN, infinities and anything 1e12 or larger in size; 1e12 itself fails.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }

// A creation record the library refuses, saying which parameter and what it
// may be, in the access language, after the map's name.
[[noreturn]] void Refuse(const char* mapname, const std::string& russian, const std::string& english) {
  const std::string path = cp1251::ToUtf8(mapname);
  // Language 1 picks English, and any other value picks Russian.
  const std::string& what = Language() == 1 ? english : russian;
  // The map's name goes in front only when there is one.
  throw MapError(Msg::BadParameters, path.empty() ? what : path + ": " + what);
}

std::string Text(double v) {
  char text[64];
  // %.15g keeps up to 15 significant digits, so 0.1 prints as 0.1 rather than a long tail.
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

void CheckLength(const char* mapname, int32_t length, std::size_t wanted, const char* ru, const char* en) {
  // The record's own Length must equal the size this library was built with. A record claiming 100
  // bytes where 120 are wanted is refused as "length 100, must be 120".
  if (length != int32_t(wanted))
    Refuse(mapname, std::string(ru) + " " + std::to_string(length) + ", должна быть " + std::to_string(wanted),
           std::string(en) + " " + std::to_string(length) + ", must be " + std::to_string(wanted));
}

void CheckScale(const char* mapname, int32_t scale) {
  // Both ends are allowed: 1 and MAPSCALE_MAX pass, and 0 fails.
  if (scale < 1 || scale > MAPSCALE_MAX)
    Refuse(mapname, "масштаб " + std::to_string(scale) + ", допустимо от 1 до " + std::to_string(MAPSCALE_MAX),
           "scale " + std::to_string(scale) + ", allowed 1 to " + std::to_string(MAPSCALE_MAX));
}

// The classifier is recorded with its full path, so the map finds it from
// any working folder (and beside itself when both were moved).
std::string ClassifierPath(const char* rscname) {
  const std::string path = cp1251::ToUtf8(rscname);
  // An empty name stays empty, and CreateAndOpen then refuses it.
  if (path.empty()) return path;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, it is kept as given. lexically_normal removes "." and
  // ".." steps.
  return ec ? path : absolute.lexically_normal().string();
}

int32_t CreateAndOpen(const char* mapname, const Passport& p) {
  const std::string path = cp1251::ToUtf8(mapname);
  // Empty when rscname was an empty string.
  if (p.classifier.empty()) Refuse(mapname, "не задан классификатор", "no classifier given");
  Classifier::Load(p.classifier);  // the map must start with a readable classifier
  VectorMap::Create(path, p);
  // Opened by the name as passed, the same way mapOpenData opens it, while the file was created
  // under the UTF-8 form.
  return Engine::Get().OpenDocument(mapname);
}

}  // namespace

extern "C" {

HMAP mapOpenData(const char* name, int /*mode*/) {
  return Guard(0, [&]() -> HMAP {
    // A null or empty name gives 0 without reaching the engine. The mode argument is not used.
    if (!name || !*name) return 0;
    return Engine::Get().OpenDocument(name);
  });
}

// The success flag of mapCloseMap is dropped.
void mapCloseData(HMAP map) { mapCloseMap(map); }

int mapCloseMap(HMAP map) {
  return Guard(0, [&] {
    Engine& e = Engine::Get();
    // An unknown handle closes nothing and gives 0.
    if (!e.Doc(map)) return 0;
    e.CloseDocument(map);
    return 1;
  });
}

HMAP mapCreatePlane(const char* mapname, const char* rscname, const MAPPLANREC* parm) {
  return Guard(0, [&]() -> HMAP {
    if (!mapname || !rscname || !parm) return 0;
    // Both the outer record and the nested sheet record are checked before any of their fields is
    // read.
    CheckLength(mapname, parm->Length, sizeof(MAPPLANREC), "длина записи плана", "plan record length");
    CheckLength(mapname, parm->Sheet.Length, sizeof(MAPSHEET), "длина записи листа", "sheet record length");
    CheckScale(mapname, parm->Scale);
    Passport p;
    p.kind = "plan";
    p.title = Field(parm->Name, sizeof parm->Name);
    p.scale = parm->Scale;
    p.nomenclature = Field(parm->Sheet.Nomenclature, sizeof parm->Sheet.Nomenclature);
    p.sheetName = Field(parm->Sheet.ListName, sizeof parm->Sheet.ListName);
    p.headerName = Field(parm->Sheet.FileName, sizeof parm->Sheet.FileName);
    p.classifier = ClassifierPath(rscname);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 4; ++i) {
      const auto& c = parm->Sheet.Corner[i];
      if (!Finite(c.X) || !Finite(c.Y))
        Refuse(mapname,
               "угол листа " + std::to_string(i + 1) + ": X " + Text(c.X) + ", Y " + Text(c.Y) +
                   " — допустимы конечные числа, по модулю меньше 1e12 м",
               "sheet corner " + std::to_string(i + 1) + ": X " + Text(c.X) + ", Y " + Text(c.Y) +
                   " — finite numbers below 1e12 m in size are allowed");
      p.corners[i] = {c.X, c.Y};
      // The first corner seeds all four bounds. For corners with X 100, 200, 200, 100 this gives
      // x1 100 and x2 200.
      x1 = i ? std::min(x1, c.X) : c.X;
      x2 = i ? std::max(x2, c.X) : c.X;
      y1 = i ? std::min(y1, c.Y) : c.Y;
      y2 = i ? std::max(y2, c.Y) : c.Y;
    }
    // Written as negations so that equal bounds are refused too. A frame whose corners all share
    // one X has zero width.
    if (!(x2 > x1) || !(y2 > y1))
      Refuse(mapname,
             "рамка листа X от " + Text(x1) + " до " + Text(x2) + ", Y от " + Text(y1) + " до " + Text(y2) +
                 " — верхняя граница должна быть больше нижней по X и по Y",
             "sheet frame X " + Text(x1) + " to " + Text(x2) + ", Y " + Text(y1) + " to " + Text(y2) +
                 " — the upper bound must exceed the lower one in X and in Y");
    return CreateAndOpen(mapname, p);
  });
}

HMAP mapCreateSite(const char* mapname, const char* rscname, const MAPSITEREC* parm) {
  return Guard(0, [&]() -> HMAP {
    if (!mapname || !rscname || !parm) return 0;
    // Only kind 2 uses Zone. Every other kind records zone 0 and skips the zone checks.
    const bool gk = parm->Kind == 2;
    CheckLength(mapname, parm->Length, sizeof(MAPSITEREC), "длина записи карты", "map record length");
    CheckScale(mapname, parm->Scale);
    if (gk && (parm->Zone < 1 || parm->Zone > 60))
      Refuse(mapname, "зона " + std::to_string(parm->Zone) + ", допустимо от 1 до 60",
             "zone " + std::to_string(parm->Zone) + ", allowed 1 to 60");
    Passport p;
    p.kind = "site";
    p.title = Field(parm->Name, sizeof parm->Name);
    p.scale = parm->Scale;
    p.zone = gk ? parm->Zone : 0;
    p.siteKind = parm->Kind;
    // All four parallels must be finite, whatever the kind.
    for (int i = 0; i < 4; ++i) {
      if (!Finite(parm->MainParallel[i]))
        Refuse(mapname, "главная параллель " + std::to_string(i + 1) + ": " + Text(parm->MainParallel[i]) +
                            " — допустимо конечное число",
               "main parallel " + std::to_string(i + 1) + ": " + Text(parm->MainParallel[i]) +
                   " — a finite number is allowed");
      p.parallels[i] = parm->MainParallel[i];
    }
    p.classifier = ClassifierPath(rscname);
    // A zone from 1 to 60 is still refused if no frame can be built for it.
    if (gk && !GeoFrame::ForZone(p.zone))
      Refuse(mapname, "зона " + std::to_string(p.zone) + ": нет её системы координат",
             "zone " + std::to_string(p.zone) + ": no coordinate system for it");
    return CreateAndOpen(mapname, p);
  });
}

const char* mapGetMainName(HMAP map) {
  return Guard(Empty(), [&] {
    Document* d = Engine::Get().Doc(map);
    // Returned in CP1251, like the other names here.
    return d ? d->mainName1251.c_str() : Empty();
  });
}

const char* mapGetMapName(HMAP map) {
  return Guard(Empty(), [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->title1251.c_str() : Empty();
  });
}

int mapGetMapScale(HMAP map) {
  return Guard(0, [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->baseScale : 0;
  });
}

int mapGetMapType(HMAP map) {
  return Guard(0, [&] {
    Document* d = Engine::Get().Doc(map);
    // The type comes from site 0's passport, and is 0 when that site has no map.
    return d && d->sites[0].map ? d->sites[0].map->GetPassport().mapType : 0;
  });
}

// The pointer to member chooses which bound to read, so the four getters below share one look-up
// of the extent.
static double ExtentPart(HMAP map, double PlaneBox::*part) {
  return Guard(0.0, [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->Extent().*part : 0.0;
  });
}

double mapGetMapX1(HMAP map) { return ExtentPart(map, &PlaneBox::x1); }
double mapGetMapY1(HMAP map) { return ExtentPart(map, &PlaneBox::y1); }
double mapGetMapX2(HMAP map) { return ExtentPart(map, &PlaneBox::x2); }
double mapGetMapY2(HMAP map) { return ExtentPart(map, &PlaneBox::y2); }

int mapGetListCount(HMAP map) {
  return Guard(0, [&] {
    Document* d = Engine::Get().Doc(map);
    // Counts 1 when site 0 holds a map, otherwise 0.
    return d && d->sites[0].map ? 1 : 0;
  });
}

}  // extern "C"
