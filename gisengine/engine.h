// The library's state: the handle tables and what they own. Every entry
// point reaches it through Guard(), which takes the library's lock, keeps
// GDAL quiet, and turns any failure into the entry point's failure value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "classifier.h"
#include "geoframe.h"
#include "mapstore.h"
#include "messages.h"
#include "picture.h"
#include "rasters.h"
#include "selection.h"

namespace gis {

struct StyleTable;
class SoundingChoices;

// One vector map of a document with its classifier.
struct Site {
  int32_t id = 0;  // site 0: the document's own id
  int32_t rscId = 0;
  std::string name1251;  // file name as given
  std::unique_ptr<VectorMap> map;
  std::unique_ptr<Classifier> rsc;  // null when missing: objects keep their codes
  std::string rscName1251;          // file found, code page 1251
  SelectContext viewSelect, seekSelect;  // what is shown, what a search takes
  bool viewFlag = true;                  // the site is shown at all
  bool unknownKinds = false;             // new objects of kinds rsc lacks are taken
  std::shared_ptr<const StyleTable> styles;  // drawing styles, made on first paint
  std::shared_ptr<SoundingChoices> soundings;  // which soundings paints draw, made on first paint
};

struct Document {
  int32_t id = 0;
  std::string mainName1251;
  std::string title1251;  // cached from the passport
  std::vector<Site> sites;  // [0] the document's own map (map null for raster documents)
  std::vector<RasterEntry> rasters, matrices;
  std::unique_ptr<GeoFrame> geo;
  Picture picture;
  int baseScale = 0;
  int viewType = 1, bright = 0, contrast = 0;
  int palette = 0;  // MAPPALETTE_DAY or MAPPALETTE_NIGHT
  uint32_t backColor = 0xFFFFFF;
  uint32_t paperColor = 0xFFFFFFFF;  // MAPCOLOR_NONE: the back colour inside the sheet too
  std::string scratch;  // returned strings that are computed per call
  int64_t depthColoured = 0;  // objects its paints drew in their depth's colour, so far

  PlaneBox Extent() const;
  void RebuildPicture(double scale);
};

// What a handle of an object holds.
struct ObjectHandle {
  int32_t doc = 0;
  int32_t site = 0;
  int incode = 0;
  int kind = 0;
  ObjectData data;
  std::string name, rscKey, listName, text, semantic;  // returned strings
};

class Engine {
 public:
  static Engine& Get();

  int32_t NewId();
  int dpi = 96;
  int groupAccess = 0;

  std::map<int32_t, std::unique_ptr<Document>> docs;
  std::map<int32_t, std::unique_ptr<ObjectHandle>> objects;
  struct SiteRef {
    int32_t doc;
    int32_t site;  // site id
  };
  std::map<int32_t, SiteRef> sites;  // user-map ids
  std::map<int32_t, SiteRef> rscs;   // classifier ids
  std::map<int32_t, std::unique_ptr<SelectContext>> selects;  // owned by the caller
  std::string dialogFont;  // UTF-8 family for the dialog library, empty: default
  int dialogFontSize = 0;

  Document* Doc(int32_t id);
  Site* SiteOf(Document& doc, int32_t siteId, int* number = nullptr);
  Site* RscOf(int32_t rscId);
  ObjectHandle* Obj(int32_t id);
  Site* SiteOfObject(const ObjectHandle& o);

  // Opens a file as a new document; throws MapError.
  int32_t OpenDocument(const std::string& name1251);
  // A map file is held by one document only (as its own map or a user map):
  // throws MapError when `path` (UTF-8) names a file that one holds.
  void RefuseIfOpen(const std::string& path);
  void CloseDocument(int32_t id);
  // Adds a vector map to a document as site (loads its classifier).
  Site& AddSite(Document& doc, std::unique_ptr<VectorMap> map, const std::string& name1251, int32_t id);

 private:
  int32_t next_ = 1;
};

std::recursive_mutex& EngineMutex();

// Keeps GDAL's own error reports off the terminal for its lifetime.
class GdalQuiet {
 public:
  GdalQuiet();
  ~GdalQuiet();
  GdalQuiet(const GdalQuiet&) = delete;
  GdalQuiet& operator=(const GdalQuiet&) = delete;
};

// Runs f under the library's lock; any failure gives `fail` and is shown to
// the user as a library message, once the lock is released.
template <class R, class F>
R Guard(R fail, F&& f) noexcept {
  const MessageScope messages;  // outlives the lock
  try {
    std::lock_guard<std::recursive_mutex> lock(EngineMutex());
    GdalQuiet quiet;
    try {
      return f();
    } catch (const MapError& e) {
      Report(e.Id(), e.what());
    } catch (const RscError& e) {
      Report(Msg::RscMissing, e.what());
    } catch (const std::bad_alloc&) {
      Report(Msg::OutOfMemory, {});
    } catch (const std::exception& e) {
      Report(Msg::Internal, e.what());
    }
  } catch (...) {
    // not even the report could be made
  }
  return fail;
}

// Runs f on the document `map` under Guard; `fail` when there is none.
template <class R, class F>
R WithDoc(int32_t map, R fail, F&& f) noexcept {
  return Guard(fail, [&]() -> R {
    Document* d = Engine::Get().Doc(map);
    return d ? f(*d) : fail;
  });
}

// Runs f on site `site` of document `map` under Guard; `fail` when either
// is not there.
template <class R, class F>
R WithSite(int32_t map, int32_t site, R fail, F&& f) noexcept {
  return Guard(fail, [&]() -> R {
    Engine& e = Engine::Get();
    Document* d = e.Doc(map);
    Site* s = d ? e.SiteOf(*d, site) : nullptr;
    return s ? f(*d, *s) : fail;
  });
}

// Empty string returned where a string is refused.
inline const char* Empty() { return ""; }

// Characters of a UTF-8 text, not its bytes: continuation bytes add none.
inline std::size_t CharacterCount(std::string_view utf8) {
  std::size_t characters = 0;
  for (unsigned char byte : utf8) characters += (byte & 0xC0) != 0x80;
  return characters;
}

}  // namespace gis
