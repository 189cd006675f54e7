// Names of a map's classifier for the database: object kinds by code and
// localization, semantics by key, so that the office reads "TIME" and
// "FIX_POINT" rather than numbers. Taken on the thread that holds the map,
// through the map library, and handed to a sender as plain values.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "zuvedoza.h"

namespace dbsync {

class Naming {
 public:
  struct Kind {
    std::string key, name;  // UTF-8
  };

  // The classifier of the document's own map (site 0); empty when it has none.
  static Naming OfMap(HMAP map);

  void AddKind(int code, int local, Kind kind) { kinds_[{code, local}] = std::move(kind); }
  void AddSemantic(int code, const std::string& key) { semantics_[code] = key; }

  // The kind of (code, local); empty names when the classifier lacks it.
  Kind KindOf(int code, int local) const;
  // A semantic's key; its code as a number when the classifier lacks it.
  std::string SemanticKey(int code) const;
  // The code of a key (or of a number standing for one), 0 when none.
  int SemanticCode(const std::string& key) const;

 private:
  std::map<std::pair<int, int>, Kind> kinds_;
  std::map<int, std::string> semantics_;
};

}  // namespace dbsync
