// Selection contexts: handles of the caller's own, copied into a site's view
// or seek state on request (the site keeps its own copy).
#include "cp1251.h"
#include "engine.h"

using namespace gis;

namespace {

// Site 0 stands for the document's own map.
HSITE Own(HMAP map, HSITE site) { return site == 0 ? map : site; }

// Null for an id never issued or already deleted.
SelectContext* Select(HSELECT id) {
  auto& all = Engine::Get().selects;
  const auto it = all.find(id);
  return it == all.end() ? nullptr : it->second.get();
}

// The engine takes ownership. The id comes from the same NewId the engine uses for object handles.
HSELECT Keep(std::unique_ptr<SelectContext> c) {
  Engine& e = Engine::Get();
  const HSELECT id = e.NewId();
  e.selects[id] = std::move(c);
  return id;
}

// Runs f on a valid context; `fail` otherwise.
template <class R, class F>
R WithSelect(HSELECT id, R fail, F&& f) noexcept {
  return Guard(fail, [&]() -> R {
    SelectContext* c = Select(id);
    return c ? f(*c) : fail;
  });
}

// Copies between a context handle and a site's own context, `toSite` giving
// the direction.
int Exchange(HMAP map, HSITE site, HSELECT select, bool seek, bool toSite) {
  // Site 0 is taken as the document's own map. The direction and the seek/view choice pick which
  // context is overwritten.
  return WithSite(map, Own(map, site), 0, [&](Document&, Site& s) {
    SelectContext* c = Select(select);
    if (!c) return 0;
    SelectContext& own = seek ? s.seekSelect : s.viewSelect;
    if (toSite) {
      own = *c;
    } else {
      // Copying the site's context out would overwrite the handle's own document and site, so
      // these two are saved and put back. The handle keeps naming where it was created.
      const int32_t doc = c->doc, made = c->site;
      *c = own;
      c->doc = doc;
      c->site = made;
    }
    return 1;
  });
}

// Layers and kinds: a number from `lowest`, or -1 for all of them.
int SelectNumber(HSELECT select, SelectContext::Flags SelectContext::*flags, int n, int lowest, int check) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    if (n == -1) {
      (c.*flags).SetAll(check != 0);
      return 1;
    }
    if (n < lowest || n > MAPSELECT_MAXNUMBER) return 0;
    (c.*flags).Set(n, check != 0);
    return 1;
  });
}

int IsSelected(HSELECT select, SelectContext::Flags SelectContext::*flags, int n, int lowest) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    // A number out of range reads as not selected rather than as an error.
    return n >= lowest && n <= MAPSELECT_MAXNUMBER && (c.*flags).Get(n) ? 1 : 0;
  });
}

}  // namespace

extern "C" {

HSELECT mapCreateSiteSelectContext(HMAP map, HSITE site) {
  // The new context records the document and the resolved site.
  return WithSite(map, Own(map, site), 0, [&](Document& d, Site& s) {
    auto c = std::make_unique<SelectContext>();
    c->doc = d.id;
    c->site = s.id;
    return Keep(std::move(c));
  });
}

HSELECT mapCreateCopySelectContext(HSELECT select) {
  // A full copy, recording the same document and site as the source.
  return WithSelect(select, 0, [](SelectContext& c) { return Keep(std::make_unique<SelectContext>(c)); });
}

void mapDeleteSelectContext(HSELECT select) {
  // Deleting an unknown id removes nothing.
  Guard(0, [&] { return static_cast<int>(Engine::Get().selects.erase(select)); });
}

HMAP mapGetSelectContextMap(HSELECT select) {
  return WithSelect(select, 0, [](SelectContext& c) { return c.doc; });
}

HSITE mapGetSelectContextSite(HSELECT select) {
  return WithSelect(select, 0, [](SelectContext& c) { return c.site; });
}

int mapSelectLocal(HSELECT select, int local, int check) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    // Accepts -1 up to kLocals-1; SelectLocal is handed -1 as given.
    if (local < -1 || local >= SelectContext::kLocals) return 0;
    c.SelectLocal(local, check != 0);
    return 1;
  });
}

int mapIsLocalSelected(HSELECT select, int local) {
  return WithSelect(select, 0, [&](SelectContext& c) { return c.LocalSelected(local) ? 1 : 0; });
}

int mapSelectLayer(HSELECT select, int layer, int check) {
  return SelectNumber(select, &SelectContext::layers, layer, 0, check);
}

int mapIsLayerSelected(HSELECT select, int layer) { return IsSelected(select, &SelectContext::layers, layer, 0); }

int mapSelectObject(HSELECT select, int incode, int check) {
  return SelectNumber(select, &SelectContext::kinds, incode, 1, check);
}

int mapIsObjectSelected(HSELECT select, int incode) { return IsSelected(select, &SelectContext::kinds, incode, 1); }

int mapSelectKeyRange(HSELECT select, int first, int last) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    // Both ends must be non-negative. When last is nonzero, first may not exceed it: (5,0) is
    // accepted, (5,3) is refused.
    if (first < 0 || last < 0 || (last && first > last)) return 0;
    c.keyFirst = first;
    c.keyLast = last;
    return 1;
  });
}

int mapGetSelectKeyRange(HSELECT select, int* first, int* last) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    if (!first || !last) return 0;
    *first = c.keyFirst;
    *last = c.keyLast;
    return 1;
  });
}

int mapSelectSemantic(HSELECT select, int code, int compare, const char* value) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    // The comparison must lie in SELCOMPARE_EQUAL..SELCOMPARE_PRESENT, and at most 64 conditions
    // are kept. The return value is the new count, which is also the 1-based number of the
    // condition just added.
    if (compare < SELCOMPARE_EQUAL || compare > SELCOMPARE_PRESENT || !value || c.conditions.size() >= 64) return 0;
    c.conditions.push_back({code, compare, cp1251::ToUtf8(value)});
    return static_cast<int>(c.conditions.size());
  });
}

int mapClearSelectSemantic(HSELECT select) {
  return WithSelect(select, 0, [](SelectContext& c) {
    c.conditions.clear();
    return 1;
  });
}

int mapGetSelectSemanticCount(HSELECT select) {
  return WithSelect(select, 0, [](SelectContext& c) { return static_cast<int>(c.conditions.size()); });
}

int mapGetSelectSemantic(HSELECT select, int number, int* code, int* compare, char* value, int size) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    if (number < 1 || static_cast<std::size_t>(number) > c.conditions.size() || !code || !compare || !value || size < 1)
      return 0;
    const SemanticCondition& s = c.conditions[number - 1];
    *code = s.code;
    *compare = s.compare;
    const std::string text = cp1251::FromUtf8(s.value);
    // The value is copied back in 1251 and cut to size-1 bytes plus a terminator; size 4 with
    // "abcdef" gives "abc".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    text.copy(value, n);
    value[n] = '\0';
    return 1;
  });
}

int mapIsObjectInSelect(HSELECT select, HOBJ object) {
  return WithSelect(select, 0, [&](SelectContext& c) {
    const ObjectHandle* o = Engine::Get().Obj(object);
    // An unknown object handle answers 0, as does an object the context does not admit.
    return o && c.Admits(o->data, o->incode) ? 1 : 0;
  });
}

// View and seek contexts are kept apart per site; each setter copies into the site and each getter
// copies out to the handle.
int mapSetSiteViewSelect(HMAP map, HSITE site, HSELECT select) { return Exchange(map, site, select, false, true); }
int mapGetSiteViewSelect(HMAP map, HSITE site, HSELECT select) { return Exchange(map, site, select, false, false); }
int mapSetSiteSeekSelect(HMAP map, HSITE site, HSELECT select) { return Exchange(map, site, select, true, true); }
int mapGetSiteSeekSelect(HMAP map, HSITE site, HSELECT select) { return Exchange(map, site, select, true, false); }

int mapSetSiteViewFlag(HMAP map, HSITE site, int view) {
  return WithSite(map, Own(map, site), 0, [&](Document&, Site& s) {
    // Any nonzero value turns viewing on.
    s.viewFlag = view != 0;
    return 1;
  });
}

int mapGetSiteViewFlag(HMAP map, HSITE site) {
  return WithSite(map, Own(map, site), 0, [](Document&, Site& s) { return s.viewFlag ? 1 : 0; });
}

}  // extern "C"
