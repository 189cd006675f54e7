// Selection contexts: which objects of a map are taken into account, for
// display (a site's view context) or for a search (its seek context). A new
// context selects everything; each restriction narrows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mapstore.h"

namespace gis {

class Classifier;

struct SemanticCondition {
  int code = 0;
  int compare = 0;  // SELCOMPARE_*
  std::string value;  // UTF-8
};

class SelectContext {
 public:
  static constexpr int kLocals = 6;

  int32_t doc = 0, site = 0;  // what it was made for (informative)

  bool LocalSelected(int local) const;
  void SelectLocal(int local, bool on);  // -1: every localization

  // A flag per number: the default, and the numbers set otherwise.
  struct Flags {
    bool all = true;
    std::vector<uint8_t> own;  // 0 default, 1 on, 2 off
    bool Get(int n) const;
    void Set(int n, bool on);
    void SetAll(bool on) { *this = Flags{on, {}}; }
    bool Same(const Flags& other) const;
  };
  // Layers and kinds (internal codes) are classifier numbers from 1; a
  // number never restricted is selected.
  Flags layers, kinds;

  int32_t keyFirst = 0, keyLast = 0;  // 0, 0: every key
  std::vector<SemanticCondition> conditions;  // all must hold

  // Whether two contexts take the same objects apart from their key ranges.
  bool SameFilter(const SelectContext& other) const;

  // Whether an object passes; incode 0 for a code the classifier lacks.
  bool Admits(const VectorMap::View& o, int incode) const;
  // The same for an object given by its data.
  bool Admits(const ObjectData& o, int incode) const;

 private:
  bool AdmitsSemantics(const std::map<int, std::string>* semantics) const;
  bool AdmitsHead(int32_t key, int local, int layer, int incode) const;

  uint8_t localsOff_ = 0;  // bit per localization
};

// Whether the value meets a condition: numbers compare as numbers when
// both read as numbers, else as texts.
bool MeetsCondition(const std::string& value, int compare, const std::string& wanted);

}  // namespace gis
