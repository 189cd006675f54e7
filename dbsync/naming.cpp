/*
 * Fills a Naming from the classifier of the map's site 0 through the map library, turning its
 * CP1251 names into UTF-8, and answers lookups. A missing kind gives empty names and a missing
 * semantic key gives its code as a number.
 */
#include "naming.h"

#include <cstdlib>

#include "cp1251.h"

namespace dbsync {

Naming Naming::OfMap(HMAP map) {
  Naming n;
  const HRSC rsc = mapGetRscIdent(map, mapGetSiteIdent(map, 0));
  if (!rsc) return n;
  for (int incode = 1; incode <= mapGetRscObjectCount(rsc); ++incode) {
    RSCOBJECT o{};
    o.Length = sizeof o;
    // An object the library does not return under this very number is skipped.
    if (mapGetRscObject(rsc, incode, &o) != incode) continue;
    n.AddKind(o.Code, o.Local, {cp1251::ToUtf8(mapGetRscObjectKey(rsc, incode)), cp1251::ToUtf8(o.Name)});
  }
  for (int number = 1; number <= mapGetRscSemanticCount(rsc); ++number) {
    const int code = mapGetRscSemanticCodeByNumber(rsc, number);
    n.AddSemantic(code, cp1251::ToUtf8(mapGetRscSemanticKey(rsc, code)));
  }
  return n;
}

Naming::Kind Naming::KindOf(int code, int local) const {
  const auto it = kinds_.find({code, local});
  return it == kinds_.end() ? Kind{} : it->second;
}

std::string Naming::SemanticKey(int code) const {
  const auto it = semantics_.find(code);
  return it == semantics_.end() || it->second.empty() ? std::to_string(code) : it->second;
}

int Naming::SemanticCode(const std::string& key) const {
  // Linear search; with duplicate keys the lowest code wins, as the map iterates in code order.
  for (const auto& [code, name] : semantics_)
    if (name == key) return code;
  char* end = nullptr;
  const long number = std::strtol(key.c_str(), &end, 10);
  // Only a whole positive decimal within int range counts: "42" gives 42, while "42x", "0" and ""
  // give 0.
  return !key.empty() && *end == 0 && number > 0 && number <= 0x7FFFFFFF ? static_cast<int>(number) : 0;
}

}  // namespace dbsync
