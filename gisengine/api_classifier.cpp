// Classifier look-ups. Internal codes, layer and semantic numbers count from 1.
#include <algorithm>
#include <cstring>

#include "engine.h"

using namespace gis;

namespace {

// Finds the site registered under the classifier handle and calls f with its classifier. It gives
// fail for an unknown handle, and the whole look-up runs inside Guard with that same fail value.
template <class R, class F>
R WithRsc(HRSC rsc, R fail, F&& f) {
  return Guard(fail, [&]() -> R {
    Site* s = Engine::Get().RscOf(rsc);
    return s ? f(*s->rsc) : fail;
  });
}

// The classifier of the document's own map.
template <class R, class F>
R WithMapRsc(HMAP map, R fail, F&& f) {
  return Guard(fail, [&]() -> R {
    Document* d = Engine::Get().Doc(map);
    // Only site 0 counts. An unknown map or a site 0 without a classifier gives fail.
    return d && d->sites[0].rsc ? f(*d->sites[0].rsc) : fail;
  });
}

}  // namespace

extern "C" {

HRSC mapGetRscIdent(HMAP map, HSITE site) {
  return WithSite(map, site, 0, [](Document&, Site& s) { return s.rscId; });
}

const char* mapGetRscName(HMAP map, HSITE site) {
  // The pointer is the site's CP1251 string's own buffer, so it stays good only while that string
  // is unchanged.
  return WithSite(map, site, Empty(), [](Document&, Site& s) { return s.rscName1251.c_str(); });
}

int mapGetRscObject(HRSC rsc, int incode, RSCOBJECT* object) {
  return WithRsc(rsc, 0, [&](const Classifier& c) {
    const RscKind* k = c.KindByIncode(incode);
    // A null record gives 0 even for a known kind, and nothing is written.
    if (!k || !object) return 0;
    // Zeroing first leaves the last byte of Name zero, because strncpy copies at most size - 1
    // bytes. A longer name is cut short but stays terminated.
    std::memset(object, 0, sizeof *object);
    object->Length = sizeof *object;
    object->Code = k->excode;
    object->Local = k->local;
    object->Segment = k->layer;
    object->Scale = k->scalable ? 1 : 0;
    object->Bot = k->bot;
    object->Top = k->top;
    object->Incode = k->incode;
    std::strncpy(object->Name, k->name.c_str(), sizeof object->Name - 1);
    // Success returns the incode itself, which is nonzero because internal codes count from 1.
    return incode;
  });
}

int mapGetRscObjectKeyIncode(HRSC rsc, const char* key) {
  return WithRsc(rsc, 0, [&](const Classifier& c) {
    // A null key gives 0 without asking the classifier.
    const RscKind* k = key ? c.KindByKey(key) : nullptr;
    return k ? k->incode : 0;
  });
}

const char* mapGetRscObjectKey(HRSC rsc, int incode) {
  return WithRsc(rsc, Empty(), [&](const Classifier& c) {
    const RscKind* k = c.KindByIncode(incode);
    return k ? k->key.c_str() : Empty();
  });
}

int mapGetRscObjectCodeInLayer(HRSC rsc, int layer, int number) {
  // The classifier's answer passes straight through, with 0 only when the handle is unknown.
  return WithRsc(rsc, 0, [&](const Classifier& c) { return c.KindInLayer(layer, number); });
}

int mapGetRscObjectCount(HRSC rsc) {
  return WithRsc(rsc, 0, [&](const Classifier& c) { return c.KindCount(); });
}

int mapGetRscObjectExcodeIncode(HRSC rsc, int excode, int local) {
  return WithRsc(rsc, 0, [&](const Classifier& c) {
    // A kind must match the external code and the localization together.
    const RscKind* k = c.KindByCode(excode, local);
    return k ? k->incode : 0;
  });
}

int mapGetRscSegmentCount(HRSC rsc) {
  return WithRsc(rsc, 0, [&](const Classifier& c) { return c.LayerCount(); });
}

int mapGetRscSegmentByKey(HRSC rsc, const char* key) {
  return WithRsc(rsc, 0, [&](const Classifier& c) { return key ? c.LayerByKey(key) : 0; });
}

const char* mapGetRscSegmentKey(HRSC rsc, int number) {
  return WithRsc(rsc, Empty(), [&](const Classifier& c) {
    const RscLayer* l = c.Layer(number);
    return l ? l->key.c_str() : Empty();
  });
}

const char* mapGetRscSegmentName(HRSC rsc, int number) {
  return WithRsc(rsc, Empty(), [&](const Classifier& c) {
    const RscLayer* l = c.Layer(number);
    return l ? l->name.c_str() : Empty();
  });
}

int mapGetRscSemanticCount(HRSC rsc) {
  return WithRsc(rsc, 0, [&](const Classifier& c) { return c.SemanticCount(); });
}

int mapGetRscSemanticByKey(HRSC rsc, const char* key) {
  return WithRsc(rsc, 0, [&](const Classifier& c) { return key ? c.SemanticByKey(key) : 0; });
}

int mapGetRscSemanticCodeByNumber(HRSC rsc, int number) {
  return WithRsc(rsc, 0, [&](const Classifier& c) {
    const RscSemantic* s = c.Semantic(number);
    return s ? s->code : 0;
  });
}

const char* mapGetRscSemanticNameByNumber(HRSC rsc, int number) {
  return WithRsc(rsc, Empty(), [&](const Classifier& c) {
    const RscSemantic* s = c.Semantic(number);
    return s ? s->name.c_str() : Empty();
  });
}

const char* mapGetRscSemanticKey(HRSC rsc, int code) {
  return WithRsc(rsc, Empty(), [&](const Classifier& c) {
    // Semantics are stored by number, so the code is first turned into its number. A null at the
    // end gives the shared empty string.
    const RscSemantic* s = c.Semantic(c.SemanticByCode(code));
    return s ? s->key.c_str() : Empty();
  });
}

// Same look-up under a second exported name.
int mapRscSemanticCodeByNumber(HRSC rsc, int number) { return mapGetRscSemanticCodeByNumber(rsc, number); }

const char* mapRscSemanticNameByNumber(HRSC rsc, int number) { return mapGetRscSemanticNameByNumber(rsc, number); }

// Takes a map handle rather than a classifier handle and reads the document's own classifier.
int mapRscSemanticCount(HMAP map) {
  return WithMapRsc(map, 0, [&](const Classifier& c) { return c.SemanticCount(); });
}

const char* mapRscSemanticName(HMAP map, int code) {
  return WithMapRsc(map, Empty(), [&](const Classifier& c) {
    const RscSemantic* s = c.Semantic(c.SemanticByCode(code));
    return s ? s->name.c_str() : Empty();
  });
}

}  // extern "C"
