// User maps, rasters and matrices of a document.
#include <cmath>

#include "cp1251.h"
#include "engine.h"

using namespace gis;

namespace {

// Rasters and matrices share one entry type and differ only in which list they go into.
std::vector<RasterEntry>* List(Document& d, bool matrices) { return matrices ? &d.matrices : &d.rasters; }

int OpenRasterInto(HMAP map, const char* name, bool matrices) {
  return WithDoc(map, 0, [&](Document& d) {
    if (!name || !*name) return 0;
    auto& list = *List(d, matrices);
    // OpenRaster is given both the UTF-8 path and the name as the caller passed it. The picture is
    // rebuilt at the current scale, and the new entry's 1-based number is returned.
    list.push_back(OpenRaster(cp1251::ToUtf8(name), name));
    d.RebuildPicture(d.picture.Scale());
    return static_cast<int>(list.size());
  });
}

const RasterEntry* Entry(Document& d, int number, bool matrices) {
  auto& list = *List(d, matrices);
  // Numbers are 1-based. Anything outside the list gives null.
  if (number < 1 || static_cast<std::size_t>(number) > list.size()) return nullptr;
  return &list[number - 1];
}

}  // namespace

extern "C" {

int mapGetSiteCount(HMAP map) {
  // The document's own map is the first site, so the count leaves it out.
  return WithDoc(map, 0, [](Document& d) { return static_cast<int>(d.sites.size()) - 1; });
}

HSITE mapGetSiteIdent(HMAP map, int number) {
  return WithDoc(map, 0, [&](Document& d) {
    // Number 0 gives the own map's id, and numbers run up to the count above.
    if (number < 0 || static_cast<std::size_t>(number) >= d.sites.size()) return 0;
    return d.sites[number].id;
  });
}

int mapGetSiteNumber(HMAP map, HSITE site) {
  return WithDoc(map, 0, [&](Document& d) {
    int number = 0;
    // Returns 0 both for the own map and for a site not found.
    return Engine::Get().SiteOf(d, site, &number) ? number : 0;
  });
}

const char* mapGetSiteFileName(HMAP map, HSITE site) {
  // Hands back the name as it was given at opening, without conversion.
  return WithSite(map, site, Empty(), [](Document&, Site& s) { return s.name1251.c_str(); });
}

HSITE mapOpenSiteForMap(HMAP map, const char* name, int /*mode*/) {
  return WithDoc(map, 0, [&](Document& d) -> HSITE {
    if (!name || !*name) return 0;
    const std::string path = cp1251::ToUtf8(name);
    Engine& e = Engine::Get();
    // A path already open is refused before anything is opened. The new site gets a fresh engine
    // id, and the picture is rebuilt to include it.
    e.RefuseIfOpen(path);
    auto opened = VectorMap::Open(path);
    Site& s = e.AddSite(d, std::move(opened), name, e.NewId());
    d.RebuildPicture(d.picture.Scale());
    return s.id;
  });
}

int mapSetSiteBorder(HMAP map, HSITE site, const MAPDFRAME* frame, int place) {
  return WithSite(map, site, 0, [&](Document& d, Site& s) {
    if (!s.map || !frame) return 0;
    double x1 = frame->X1, y1 = frame->Y1, x2 = frame->X2, y2 = frame->Y2;
    switch (place) {
      case MAPPLACE_PLANE:
        break;
      case MAPPLACE_MAP:
        // Map units are divided by 1024 to get plane units, the inverse of mapObjectViewFrameEx.
        x1 /= 1024, y1 /= 1024, x2 /= 1024, y2 /= 1024;
        break;
      case MAPPLACE_PICTURE:
        d.picture.PictureToPlane(x1, y1);
        d.picture.PictureToPlane(x2, y2);
        break;
      case MAPPLACE_GEO:
        if (!d.geo || !d.geo->GeoToPlane(x1, y1) || !d.geo->GeoToPlane(x2, y2)) return 0;
        break;
      default:
        return 0;
    }
    // Converted corners must be finite and no larger than 1e12 in magnitude.
    for (double v : {x1, y1, x2, y2})
      if (!std::isfinite(v) || std::fabs(v) > 1e12) return 0;
    const PlaneBox border{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // Corners are normalized first, so (10,10)-(0,0) is accepted but a zero-width border is
    // refused.
    if (!(border.x2 > border.x1) || !(border.y2 > border.y1)) return 0;
    s.map->SetBorder(border);
    return 1;
  });
}

int mapLogAccess(HMAP map, HSITE site, int enable) {
  return WithSite(map, site, 0, [&](Document&, Site& s) {
    if (!s.map) return 0;
    s.map->SetLog(enable != 0);
    return 1;
  });
}

const char* mapGetSiteUid(HMAP map, HSITE site) {
  return WithSite(map, site, Empty(), [](Document&, Site& s) {
    return s.map ? s.map->GetPassport().uid.c_str() : Empty();  // hex digits and dashes: the same in 1251
  });
}

int mapSetSiteOutbox(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) {
    if (!s.map) return 0;
    s.map->SetOutbox();
    return 1;
  });
}

int mapGetSiteOutbox(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) { return s.map && s.map->Outbox() ? 1 : 0; });
}

int mapBeginSiteBatch(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) {
    if (!s.map) return 0;
    s.map->BeginBatch();
    return 1;
  });
}

namespace {

int EndSiteBatch(HMAP map, HSITE site, bool commit) {
  return WithSite(map, site, 0, [commit](Document&, Site& s) {
    // Ending a batch when none is open returns 0.
    if (!s.map || !s.map->InBatch()) return 0;
    s.map->EndBatch(commit);
    return 1;
  });
}

}  // namespace

// Commit and rollback share EndSiteBatch and differ only in the flag passed on.
int mapCommitSiteBatch(HMAP map, HSITE site) { return EndSiteBatch(map, site, true); }

int mapRollbackSiteBatch(HMAP map, HSITE site) { return EndSiteBatch(map, site, false); }

int mapSetSiteUnknownKinds(HMAP map, HSITE site, int allow) {
  // Returns the previous setting, or -1 when the site is not resolved, so a caller can restore it.
  return WithSite(map, site, -1, [&](Document&, Site& s) {
    const int previous = s.unknownKinds ? 1 : 0;
    s.unknownKinds = allow != 0;
    return previous;
  });
}

int mapIsSiteFileInPlace(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) { return s.map && s.map->FileInPlace() ? 1 : 0; });
}

int mapIsSiteWritable(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) { return s.map && !s.map->ReadOnly() ? 1 : 0; });
}

int mapWriteSiteCopy(HMAP map, HSITE site, const char* name) {
  return WithSite(map, site, 0, [&](Document&, Site& s) {
    if (!s.map || !name || !*name) return 0;
    // The copy is written under the name converted to UTF-8.
    s.map->WriteCopy(cp1251::ToUtf8(name));
    return 1;
  });
}

int mapOpenRstForMap(HMAP map, const char* name, int /*mode*/) { return OpenRasterInto(map, name, false); }

int mapGetRstCount(HMAP map) {
  return WithDoc(map, 0, [](Document& d) { return static_cast<int>(d.rasters.size()); });
}

const char* mapGetRstName(HMAP map, int number) {
  return WithDoc(map, Empty(), [&](Document& d) {
    const RasterEntry* r = Entry(d, number, false);
    return r ? r->name.c_str() : Empty();
  });
}

int mapGetRstColorCount(HMAP map, int number) {
  return WithDoc(map, 0, [&](Document& d) {
    const RasterEntry* r = Entry(d, number, false);
    return r ? r->colors : 0;
  });
}

int mapOpenMtrForMap(HMAP map, const char* name, int /*mode*/) { return OpenRasterInto(map, name, true); }

int mapGetMtrCount(HMAP map) {
  return WithDoc(map, 0, [](Document& d) { return static_cast<int>(d.matrices.size()); });
}

const char* mapGetMtrName(HMAP map, int number) {
  return WithDoc(map, Empty(), [&](Document& d) {
    const RasterEntry* r = Entry(d, number, true);
    return r ? r->name.c_str() : Empty();
  });
}

int mapGetMtrView(HMAP map, int number) {
  return WithDoc(map, 0, [&](Document& d) {
    const RasterEntry* r = Entry(d, number, true);
    return r && r->view ? 1 : 0;
  });
}

int mapSetMtrView(HMAP map, int number, int view) {
  return WithDoc(map, 0, [&](Document& d) {
    // Only the flag changes; the picture is not rebuilt here.
    if (number < 1 || static_cast<std::size_t>(number) > d.matrices.size()) return 0;
    d.matrices[number - 1].view = view != 0;
    return 1;
  });
}

}  // extern "C"
