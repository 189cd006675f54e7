#include "engine.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>

#include "cp1251.h"

namespace gis {

std::recursive_mutex& EngineMutex() {
  static std::recursive_mutex m;
  return m;
}

void EnsureGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Reading a map never writes side files (.aux.xml) beside it.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
  });
}

GdalQuiet::GdalQuiet() { CPLPushErrorHandler(CPLQuietErrorHandler); }
GdalQuiet::~GdalQuiet() { CPLPopErrorHandler(); }

Engine& Engine::Get() {
  static Engine engine;
  return engine;
}

int32_t Engine::NewId() {
  // Ids are never reused while the one before is alive, and differ across
  // all tables, so a handle of one kind is never taken for another.
  for (;;) {
    const int32_t id = next_;
    next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
    if (!docs.count(id) && !objects.count(id) && !sites.count(id) && !rscs.count(id) &&
        !selects.count(id))
      return id;
  }
}

Document* Engine::Doc(int32_t id) {
  const auto it = docs.find(id);
  return it == docs.end() ? nullptr : it->second.get();
}

Site* Engine::SiteOf(Document& doc, int32_t siteId, int* number) {
  for (std::size_t i = 0; i < doc.sites.size(); ++i) {
    if (doc.sites[i].id == siteId) {
      if (number) *number = static_cast<int>(i);
      return &doc.sites[i];
    }
  }
  return nullptr;
}

Site* Engine::RscOf(int32_t rscId) {
  const auto it = rscs.find(rscId);
  if (it == rscs.end()) return nullptr;
  Document* doc = Doc(it->second.doc);
  if (!doc) return nullptr;
  Site* site = SiteOf(*doc, it->second.site);
  return site && site->rsc ? site : nullptr;
}

ObjectHandle* Engine::Obj(int32_t id) {
  const auto it = objects.find(id);
  return it == objects.end() ? nullptr : it->second.get();
}

Site* Engine::SiteOfObject(const ObjectHandle& o) {
  Document* doc = Doc(o.doc);
  return doc ? SiteOf(*doc, o.site) : nullptr;
}

namespace {

// A plan keeps no zone of its own, but a sheet in Gauss-Krüger coordinates
// says it: every corner's Y carries the same zone number in front (zone
// million + 500 000 at the meridian). Such a plan gets the zone's geodetic
// frame; a plan in local coordinates gets none.
int PlanZone(const Passport& p) {
  if (p.kind != "plan") return 0;
  int zone = 0;
  for (const auto& corner : p.corners) {
    const double x = corner.x, y = corner.y;
    if (!(x > 0 && x < 10'000'000) || !(y >= 1'000'000 && y < 61'000'000)) return 0;
    const int z = static_cast<int>(y / 1'000'000);
    if (zone && z != zone) return 0;
    zone = z;
  }
  return zone;
}

std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsSqlite(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// Matrices opened as documents are listed as matrices, everything else that
// is not a vector map as a raster.
bool IsMatrixName(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mtw" || ext == "mtl" || ext == "mtq";
}

}  // namespace

Site& Engine::AddSite(Document& doc, std::unique_ptr<VectorMap> map, const std::string& name1251, int32_t id) {
  Site site;
  site.id = id;
  site.name1251 = name1251;
  // The classifier as recorded; when it is not there, beside the map, so a
  // map and its classifier can be moved together.
  const std::string recorded = map->GetPassport().classifier;
  const std::string candidates[] = {recorded, Directory(map->Path()) + BaseName(recorded)};
  std::string problem = recorded;
  for (const auto& path : candidates) {
    if (path.empty() || BaseName(path).empty()) continue;
    try {
      std::string name1251 = cp1251::FromUtf8(path);  // a name the boundary cannot carry is refused
      site.rsc = Classifier::Load(path);
      site.rscName1251 = std::move(name1251);
      break;
    } catch (const cp1251::EncodeError& e) {
      problem = path + " (" + e.what() + ")";
    } catch (const RscError& e) {
      problem = path + " (" + e.what() + ")";
      if (std::ifstream(path).good()) break;  // present but unreadable: say so
    }
  }
  if (!site.rsc) Report(Msg::RscMissing, problem);
  site.map = std::move(map);
  if (site.rsc) {
    site.rscId = NewId();
    rscs[site.rscId] = {doc.id, id};
  }
  if (id != doc.id) sites[id] = {doc.id, id};
  doc.sites.push_back(std::move(site));
  return doc.sites.back();
}

int32_t Engine::OpenDocument(const std::string& name1251) {
  const std::string path = cp1251::ToUtf8(name1251);
  auto doc = std::make_unique<Document>();
  doc->id = NewId();
  doc->mainName1251 = name1251;
  if (IsSqlite(path)) {
    RefuseIfOpen(path);
    auto map = VectorMap::Open(path);
    const Passport& p = map->GetPassport();
    doc->title1251 = cp1251::FromUtf8Lossy(p.title);
    doc->baseScale = p.scale;
    const int zone = p.zone > 0 ? p.zone : PlanZone(p);
    if (zone > 0) doc->geo = GeoFrame::ForZone(zone);
    AddSite(*doc, std::move(map), name1251, doc->id);
  } else {
    RasterEntry raster = OpenRaster(path, name1251);
    doc->baseScale = std::max(1, static_cast<int>(std::lround(raster.pixel * dpi / 0.0254)));
    (IsMatrixName(path) ? doc->matrices : doc->rasters).push_back(std::move(raster));
    Site none;
    none.id = doc->id;
    none.name1251 = name1251;
    doc->sites.push_back(std::move(none));
  }
  doc->RebuildPicture(doc->baseScale);
  const int32_t id = doc->id;
  docs[id] = std::move(doc);
  return id;
}

void Engine::RefuseIfOpen(const std::string& path) {
  const FileIdentity file = FileIdentity::Of(path);
  for (const auto& [id, doc] : docs)
    for (const Site& s : doc->sites)
      if (s.map && s.map->Identity().SameFile(file)) throw MapError(Msg::AlreadyOpen, path);
}

void Engine::CloseDocument(int32_t id) {
  for (auto it = objects.begin(); it != objects.end();) it = it->second->doc == id ? objects.erase(it) : std::next(it);
  for (auto it = sites.begin(); it != sites.end();) it = it->second.doc == id ? sites.erase(it) : std::next(it);
  for (auto it = rscs.begin(); it != rscs.end();) it = it->second.doc == id ? rscs.erase(it) : std::next(it);
  docs.erase(id);
}

PlaneBox Document::Extent() const {
  bool any = false;
  PlaneBox b;
  auto add = [&](const PlaneBox& e) {
    if (!any) {
      b = e;
      any = true;
      return;
    }
    b.x1 = std::min(b.x1, e.x1);
    b.y1 = std::min(b.y1, e.y1);
    b.x2 = std::max(b.x2, e.x2);
    b.y2 = std::max(b.y2, e.y2);
  };
  for (const Site& s : sites)
    if (s.map) add(s.map->Extent());
  for (const auto& r : rasters) add(r.extent);
  for (const auto& m : matrices) add(m.extent);
  return b;
}

void Document::RebuildPicture(double scale) { picture = Picture::Make(Extent(), scale, Engine::Get().dpi); }

}  // namespace gis
