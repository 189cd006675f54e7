// Objects: creation, metric, texts, scales, attributes, storing, reading.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "cp1251.h"
#include "engine.h"
#include "visibility.h"

using namespace gis;

namespace {

constexpr std::size_t kMaxPoints = 10'000'000;  // per object
constexpr std::size_t kMaxParts = 100'000;

// Looks the handle up in the engine's object table and runs f on it, all inside Guard with the
// same fail value. An unknown or freed handle gives fail without calling f.
template <class R, class F>
R WithObj(HOBJ object, R fail, F&& f) {
  return Guard(fail, [&]() -> R {
    ObjectHandle* o = Engine::Get().Obj(object);
    return o ? f(*o) : fail;
  });
}

// The classifier of the site holding the object. It is null when the site is no longer found or
// has no classifier loaded.
const Classifier* RscOfObject(const ObjectHandle& o) {
  Site* s = Engine::Get().SiteOfObject(o);
  return s ? s->rsc.get() : nullptr;
}

// Resolves the object's internal code through that classifier. It is null when either is missing
// or the code is not in it, which makes the name and key readers below hand back an empty string.
const RscKind* KindOf(const ObjectHandle& o) {
  const Classifier* c = RscOfObject(o);
  return c ? c->KindByIncode(o.incode) : nullptr;
}

// Makes an unstored object handle bound to this document and site and registers it under a fresh
// engine id, which is also the HOBJ returned. A site without an opened map gets 0 and nothing is
// registered.
HOBJ NewObject(Document& d, Site& s, int kind) {
  if (!s.map) return 0;
  Engine& e = Engine::Get();
  auto o = std::make_unique<ObjectHandle>();
  o->doc = d.id;
  o->site = s.id;
  o->kind = kind;
  const int32_t id = e.NewId();
  e.objects[id] = std::move(o);
  return id;
}

// Sets the kind from the classifier after code and localization changed.
int Classify(ObjectHandle& o) {
  const Classifier* c = RscOfObject(o);
  // The lookup goes by external code plus localization. With no classifier or no match, both the
  // internal code and the layer fall back to 0, and that 0 is what mapRegisterObject returns as
  // failure.
  const RscKind* k = c ? c->KindByCode(o.data.excode, o.data.local) : nullptr;
  o.incode = k ? k->incode : 0;
  o.data.layer = k ? k->layer : 0;
  return o.incode;
}

// Refuses NaN, infinities and any magnitude of 1e12 or more. For example, 1e12 itself fails while
// 999999999999.0 passes.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }

// The keys a visit of the plane frame finds, in key order, written as the
// seek entry points hand them out; their count, or 0 for a bad frame.
template <class Visit>
int SeekInFrame(const MAPDFRAME* frame, int32_t* keys, int size, Visit&& visit) {
  if (!frame) return 0;
  // A single non-finite corner refuses the whole frame, and the visitor is never called.
  for (double v : {frame->X1, frame->Y1, frame->X2, frame->Y2})
    if (!std::isfinite(v)) return 0;
  // Corners may come in either order. A frame given as (10,20)-(0,0) searches the same box as
  // (0,0)-(10,20).
  const PlaneBox box{std::min(frame->X1, frame->X2), std::min(frame->Y1, frame->Y2), std::max(frame->X1, frame->X2),
                     std::max(frame->Y1, frame->Y2)};
  std::vector<int32_t> found;
  visit(box, found);
  // Sorting gives key order whatever order the visitor reported them in. Keys reported twice are
  // kept twice.
  std::sort(found.begin(), found.end());
  // At most size keys are written, but the full count is returned. A caller can pass a null buffer
  // first to learn the count, then call again with room for it.
  if (keys && size > 0) std::copy_n(found.begin(), std::min<std::size_t>(found.size(), size), keys);
  return static_cast<int>(found.size());
}

// "код 12120000, точечный": an object kind as the user knows it.
std::string KindDescription(const ObjectData& o) {
  // Indexed directly by the localization value. Only values from LOCAL_LINE to LOCAL_MIXED are
  // looked up here, so the array has to follow those constants' order and span.
  static const char* const kLocals[] = {"линейный", "площадной", "точечный", "подпись", "векторный", "шаблон"};
  const bool named = o.local >= LOCAL_LINE && o.local <= LOCAL_MIXED;
  // An out-of-range localization leaves just the code, e.g. "код 5" with no word after it.
  return "код " + std::to_string(o.excode) + (named ? std::string(", ") + kLocals[o.local] : std::string());
}

}  // namespace

extern "C" {

// Only sheet 1 is accepted, and the object goes to the document's own site, the first entry of its
// sites. The kind is stored as given and the text flag is ignored.
HOBJ mapCreateObject(HMAP map, int sheet, int kind, int /*text*/) {
  return Guard(0, [&]() -> HOBJ {
    Document* d = Engine::Get().Doc(map);
    if (!d || sheet != 1) return 0;
    return NewObject(*d, d->sites[0], kind);
  });
}

HOBJ mapCreateSiteObject(HMAP map, HSITE site, int kind, int /*text*/) {
  // The same as mapCreateObject but on a chosen site of the document. NewObject still gives 0 when
  // that site has no map open.
  return WithSite(map, site, 0, [&](Document& d, Site& s) { return NewObject(d, s, kind); });
}

int mapRegisterObject(HOBJ object, int excode, int local) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // The localization is checked before anything is stored. An external code the classifier lacks
    // still overwrites code and localization, but returns 0 with the internal code left at 0.
    if (local < LOCAL_LINE || local > LOCAL_MIXED) return 0;
    o.data.excode = excode;
    o.data.local = local;
    return Classify(o);
  });
}

// The reverse of mapRegisterObject: it starts from an internal code and copies external code,
// localization and layer from the classifier entry. An unknown incode changes nothing and returns
// 0.
int mapDescribeObject(HOBJ object, int incode) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    const Classifier* c = RscOfObject(o);
    const RscKind* k = c ? c->KindByIncode(incode) : nullptr;
    if (!k) return 0;
    o.data.excode = k->excode;
    o.data.local = k->local;
    o.data.layer = k->layer;
    o.incode = incode;
    return incode;
  });
}

// Appends one point to part subject. Passing the current part count opens a new part, so parts
// must be built in order 0, 1, 2… without gaps. The result is the part's new point count; for
// example, the third point of part 0 returns 3.
int mapAppendPointPlane(HOBJ object, double x, double y, int subject) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    auto& parts = o.data.parts;
    // A subject above the part count would leave an empty part in between, so it is refused along
    // with out-of-range coordinates.
    if (subject < 0 || static_cast<std::size_t>(subject) > parts.size() || !Finite(x) || !Finite(y)) return 0;
    if (static_cast<std::size_t>(subject) == parts.size()) {
      if (parts.size() >= kMaxParts) return 0;
      parts.emplace_back();
    }
    auto& part = parts[subject];
    // The cap is checked against the size of the part being extended.
    if (part.size() >= kMaxPoints) return 0;
    part.push_back({x, y});
    return static_cast<int>(part.size());
  });
}

int mapPutText(HOBJ object, const char* text, int subject) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // A text can only be attached to a part that already exists.
    if (!text || subject < 0 || static_cast<std::size_t>(subject) >= o.data.parts.size()) return 0;
    auto& texts = o.data.texts;
    // Growing to subject+1 leaves empty strings for earlier parts that had no text. Input arrives
    // in code page 1251 and is kept as UTF-8.
    if (texts.size() <= static_cast<std::size_t>(subject)) texts.resize(subject + 1);
    texts[subject] = cp1251::ToUtf8(text);
    return 1;
  });
}

const char* mapGetText(HOBJ object, int subject) {
  return WithObj(object, Empty(), [&](ObjectHandle& o) {
    if (subject < 0 || static_cast<std::size_t>(subject) >= o.data.texts.size()) return Empty();
    // Converted back into the handle's own buffer. The returned pointer stays valid until the next
    // mapGetText on this object or until the handle is freed.
    o.text = cp1251::FromUtf8Lossy(o.data.texts[subject]);
    return o.text.c_str();
  });
}

int mapPolyCount(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return static_cast<int>(o.data.parts.size()); });
}

int mapPointCount(HOBJ object, int subject) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // A part number out of range counts as 0 points, the same answer an empty part would give.
    if (subject < 0 || static_cast<std::size_t>(subject) >= o.data.parts.size()) return 0;
    return static_cast<int>(o.data.parts[subject].size());
  });
}

int mapGetPlanePoint(HOBJ object, int number, int subject, double* x, double* y) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    if (!x || !y || subject < 0 || static_cast<std::size_t>(subject) >= o.data.parts.size()) return 0;
    const auto& part = o.data.parts[subject];
    // The point number is 1-based within its part. Both outputs are written only when 1 is
    // returned.
    if (number < 1 || static_cast<std::size_t>(number) > part.size()) return 0;
    *x = part[number - 1].x;
    *y = part[number - 1].y;
    return 1;
  });
}

int mapSetObjectTopScale(HOBJ object, int scale) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // Negative scales are refused; 0 and up are stored with no ordering check against the bottom
    // scale.
    if (scale < 0) return 0;
    o.data.top = scale;
    return 1;
  });
}

int mapSetObjectBotScale(HOBJ object, int scale) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // The same rule as the top scale: only negatives are refused.
    if (scale < 0) return 0;
    o.data.bot = scale;
    return 1;
  });
}

int mapObjectTopScale(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.top; });
}

int mapObjectBotScale(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.bot; });
}

int mapAppendSemantic(HOBJ object, int code, const char* value) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    // Codes must be positive. Setting a code that is already present replaces its earlier value.
    if (code <= 0 || !value) return 0;
    o.data.semantics[code] = cp1251::ToUtf8(value);
    return 1;
  });
}

const char* mapSemanticValue(HOBJ object, int code) {
  return WithObj(object, Empty(), [&](ObjectHandle& o) {
    const auto it = o.data.semantics.find(code);
    if (it == o.data.semantics.end()) return Empty();
    // Uses a buffer separate from the texts', so a text pointer and a semantic pointer from the
    // same object can be held at once. Each buffer is rewritten by its own next call.
    o.semantic = cp1251::FromUtf8Lossy(it->second);
    return o.semantic.c_str();
  });
}

int mapDeleteSemantic(HOBJ object, int code) {
  // Returns 1 only when the code was present.
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.semantics.erase(code) > 0 ? 1 : 0; });
}

int mapCommitWithPlace(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    Site* s = Engine::Get().SiteOfObject(o);
    // Storing needs the object's site with an opened map.
    if (!s || !s->map) return 0;
    // A new object of a kind the map's classifier lacks would be stored
    // as something it is not (a mistyped code): refused, unless the site was
    // told to take such kinds. Objects already stored keep whatever code
    // they came with.
    if (o.data.key == 0 && o.incode == 0 && s->rsc && !s->unknownKinds)
      throw MapError(Msg::UnknownKind, KindDescription(o.data));
    // Commit works on a copy that is assigned back only after it returns. If Commit throws, the
    // handle keeps its earlier data untouched.
    ObjectData copy = o.data;
    const int32_t key = s->map->Commit(copy);
    o.data = std::move(copy);
    return static_cast<int>(key);
  });
}

int mapDeleteObject(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    Site* s = Engine::Get().SiteOfObject(o);
    // Objects never stored, with key 0, are refused.
    if (!s || !s->map || o.data.key == 0) return 0;
    s->map->Delete(o.data.key);
    // Zeroing the key turns the handle back into an unstored object. A later mapCommitWithPlace
    // treats it as new, so the unknown-kind check applies to it again.
    o.data.key = 0;
    return 1;
  });
}

HOBJ mapCreateCopyObject(HMAP map, HOBJ object) {
  return Guard(0, [&]() -> HOBJ {
    Engine& e = Engine::Get();
    Document* d = e.Doc(map);
    if (!d) return 0;
    // Object 0 asks for an empty object on the document's own site with a fixed kind value. Any
    // other handle is duplicated under a new id, data and stored key included.
    if (object == 0) return NewObject(*d, d->sites[0], 0x7FFC7FFC);
    ObjectHandle* o = e.Obj(object);
    // Handles belonging to another document are refused.
    if (!o || o->doc != map) return 0;
    auto copy = std::make_unique<ObjectHandle>();
    copy->doc = o->doc;
    copy->site = o->site;
    copy->incode = o->incode;
    copy->kind = o->kind;
    copy->data = o->data;
    const int32_t id = e.NewId();
    e.objects[id] = std::move(copy);
    return id;
  });
}

// Copies site, codes, kind and data from source into target; the document id and the cached string
// buffers stay as they were. Both handles must belong to the same document. Assigning a handle to
// itself returns 1 and does nothing.
int mapAssignObject(HOBJ target, HOBJ source) {
  return Guard(0, [&]() -> int {
    Engine& e = Engine::Get();
    ObjectHandle* t = e.Obj(target);
    ObjectHandle* o = e.Obj(source);
    if (!t || !o || t->doc != o->doc) return 0;
    if (t == o) return 1;
    t->site = o->site;
    t->incode = o->incode;
    t->kind = o->kind;
    t->data = o->data;
    return 1;
  });
}

HOBJ mapReadObjectByKey(HMAP map, HSITE site, int key) {
  return WithSite(map, site, 0, [&](Document& d, Site& s) -> HOBJ {
    ObjectData data;
    // A key the map cannot read gives 0, and no handle is made.
    if (!s.map || !s.map->Read(key, data)) return 0;
    const HOBJ id = NewObject(d, s, 0x7FFD7FFD);
    ObjectHandle& o = *Engine::Get().objects[id];
    o.data = std::move(data);
    const Classifier* c = s.rsc.get();
    // The internal code is looked up by code and localization. Unlike Classify, the layer is left
    // as the stored record had it.
    const RscKind* k = c ? c->KindByCode(o.data.excode, o.data.local) : nullptr;
    o.incode = k ? k->incode : 0;
    return id;
  });
}

int mapGetObjectKeys(HMAP map, HSITE site, int32_t* keys, int size) {
  return WithSite(map, site, 0, [&](Document&, Site& s) {
    if (!s.map) return 0;
    const auto all = s.map->Keys();
    // Keys are copied in the order Keys yields them, up to size. The total is returned, as in
    // SeekInFrame.
    if (keys && size > 0) std::copy_n(all.begin(), std::min<std::size_t>(all.size(), size), keys);
    return static_cast<int>(all.size());
  });
}

int mapGetObjectKeysOfCode(HMAP map, HSITE site, int excode, int32_t* keys, int size) {
  return WithSite(map, site, 0, [&](Document&, Site& s) {
    if (!s.map) return 0;
    // Same buffer rule as mapGetObjectKeys, limited to one external code.
    const auto found = s.map->KeysOfCode(excode);
    if (keys && size > 0) std::copy_n(found.begin(), std::min<std::size_t>(found.size(), size), keys);
    return static_cast<int>(found.size());
  });
}

int mapSeekObjectsInFrame(HMAP map, HSITE site, const MAPDFRAME* frame, int32_t* keys, int size) {
  return WithSite(map, site, 0, [&](Document&, Site& s) {
    if (!s.map) return 0;
    // Collects every key the map's spatial query reports for the normalized box.
    return SeekInFrame(frame, keys, size, [&](const PlaneBox& box, std::vector<int32_t>& found) {
      s.map->Query(box, [&](int32_t key) { found.push_back(key); });
    });
  });
}

int mapSeekViewObjectsInFrame(HMAP map, HSITE site, const MAPDFRAME* frame, int32_t* keys, int size) {
  return WithSite(map, site, 0, [&](Document& d, Site& s) {
    return SeekInFrame(frame, keys, size, [&](const PlaneBox& box, std::vector<int32_t>& found) {
      // Works from what VisitDrawn reports for this site at the document's current picture scale.
      // Unlike mapSeekObjectsInFrame, there is no check for an opened map here.
      VisitDrawn(s, box, d.picture.Scale(), [&](const VectorMap::View& v, int) { found.push_back(v.key); });
    });
  });
}

void mapFreeObject(HOBJ object) {
  // Erasing an unknown id removes nothing.
  Guard(0, [&] { return static_cast<int>(Engine::Get().objects.erase(object)); });
}

int mapObjectKey(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return static_cast<int>(o.data.key); });
}

int mapObjectCode(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.incode; });
}

int mapObjectExcode(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.excode; });
}

int mapObjectLocal(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.local; });
}

const char* mapObjectName(HOBJ object) {
  return WithObj(object, Empty(), [&](ObjectHandle& o) {
    const RscKind* k = KindOf(o);
    // Refreshed into the handle's buffer on every call; empty when the kind is not resolved.
    o.name = k ? k->name : std::string();
    return o.name.c_str();
  });
}

const char* mapObjectRscKey(HOBJ object) {
  return WithObj(object, Empty(), [&](ObjectHandle& o) {
    const RscKind* k = KindOf(o);
    o.rscKey = k ? k->key : std::string();
    return o.rscKey.c_str();
  });
}

const char* mapListName(HOBJ object) {
  return WithObj(object, Empty(), [&](ObjectHandle& o) {
    Site* s = Engine::Get().SiteOfObject(o);
    // Takes the sheet name from the site map's passport, converted to 1251; empty without an
    // opened map.
    o.listName = s && s->map ? cp1251::FromUtf8Lossy(s->map->GetPassport().sheetName) : std::string();
    return o.listName.c_str();
  });
}

int mapSegmentNumber(HOBJ object) {
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.data.layer; });
}

HSITE mapGetObjectSiteIdent(HMAP map, HOBJ object) {
  // Returns 0 when the object belongs to another document.
  return WithObj(object, 0, [&](ObjectHandle& o) { return o.doc == map ? o.site : 0; });
}

// The bounding box of all points of all parts. Points (1,5) and (3,2) give X1=1, Y1=2, X2=3, Y2=5.
// An object with no points, or a null frame, returns 0.
int mapObjectFrame(HOBJ object, MAPDFRAME* frame) {
  return WithObj(object, 0, [&](ObjectHandle& o) {
    bool any = false;
    PlaneBox b;
    for (const auto& part : o.data.parts)
      for (const auto& p : part) {
        if (!any) {
          // The first point seeds the box, so the min/max steps need no sentinel values.
          b = {p.x, p.y, p.x, p.y};
          any = true;
        }
        b.x1 = std::min(b.x1, p.x);
        b.y1 = std::min(b.y1, p.y);
        b.x2 = std::max(b.x2, p.x);
        b.y2 = std::max(b.y2, p.y);
      }
    if (!any || !frame) return 0;
    *frame = {b.x1, b.y1, b.x2, b.y2};
    return 1;
  });
}

int mapObjectViewFrameEx(HOBJ object, MAPDFRAME* frame, int place) {
  MAPDFRAME plane{};
  // The plane frame is computed first through the public call. If the object has no points,
  // nothing further happens.
  if (!frame || !mapObjectFrame(object, &plane)) return 0;
  return WithObj(object, 0, [&](ObjectHandle& o) {
    Document* d = Engine::Get().Doc(o.doc);
    if (!d) return 0;
    // Room for the texts: characters 3 mm high and about as wide at the
    // map's base scale, on every side (the direction of the text line is the
    // painter's business).
    std::size_t longest = 0;
    for (const auto& t : o.data.texts) longest = std::max(longest, CharacterCount(t));
    // For example, a 10-character text at base scale 25000 widens every side by 10*0.003*25000 =
    // 750 plane units. With no texts, the margin is 0.
    const double margin = longest * 0.003 * d->baseScale;
    MAPDFRAME f{plane.X1 - margin, plane.Y1 - margin, plane.X2 + margin, plane.Y2 + margin};
    switch (place) {
      case MAPPLACE_PLANE:
        break;
      case MAPPLACE_MAP:
        // Map units are plane units times 1024, the inverse of the division in mapSetSiteBorder.
        f = {f.X1 * 1024, f.Y1 * 1024, f.X2 * 1024, f.Y2 * 1024};
        break;
      case MAPPLACE_PICTURE: {
        double ax = f.X1, ay = f.Y1, bx = f.X2, by = f.Y2;
        d->picture.PlaneToPicture(ax, ay);
        d->picture.PlaneToPicture(bx, by);
        // The picture transform can flip an axis, so corners are reordered after converting.
        f = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
        break;
      }
      case MAPPLACE_GEO: {
        double ax = f.X1, ay = f.Y1, bx = f.X2, by = f.Y2;
        // One failed conversion refuses the whole frame. The converted corners are kept in the
        // order they came out.
        if (!d->geo || !d->geo->PlaneToGeo(ax, ay) || !d->geo->PlaneToGeo(bx, by)) return 0;
        f = {ax, ay, bx, by};
        break;
      }
      default:
        return 0;
    }
    *frame = f;
    return 1;
  });
}

}  // extern "C"
