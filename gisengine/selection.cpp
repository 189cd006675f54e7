/*
 * Decides whether a map object passes a selection context by checking its localization bit, key
 * range, layer flag and kind flag, then every semantic condition in turn. The header checks run
 * first, so the semantic map is searched only for objects that pass them. Flags keep a default
 * plus per-number overrides, so two contexts are compared number by number through Get rather than
 * by their vectors.
 */
#include "selection.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace gis {

namespace {

// Layer and kind numbers stay within what a classifier can hold.
constexpr int kMaxNumber = 1 << 20;

// Accepts only a whole text that reads as a number: "12.5" passes, while "12.5m" and the empty
// text fail and so compare as texts.
bool Number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

bool SelectContext::Flags::Get(int n) const {
  // An override of 0, or a number outside the vector, falls back to the default; with own {0, 2}
  // and all true, Get(1) is false and Get(5) is true.
  if (n >= 0 && static_cast<std::size_t>(n) < own.size() && own[n]) return own[n] == 1;
  return all;
}

void SelectContext::Flags::Set(int n, bool on) {
  // Numbers outside 0..kMaxNumber are ignored, which caps how far the vector can grow.
  if (n < 0 || n > kMaxNumber) return;
  if (static_cast<std::size_t>(n) >= own.size()) own.resize(n + 1, 0);
  own[n] = on ? 1 : 2;
}

// Vectors of different lengths can mean the same flags, so each number up to the longer one is
// compared by its effective value; numbers beyond both fall to equal defaults.
bool SelectContext::Flags::Same(const Flags& other) const {
  if (all != other.all) return false;
  for (std::size_t n = 0; n < std::max(own.size(), other.own.size()); ++n)
    if (Get(static_cast<int>(n)) != other.Get(static_cast<int>(n))) return false;
  return true;
}

// Key ranges, doc and site are ignored; conditions must match in the same order.
bool SelectContext::SameFilter(const SelectContext& other) const {
  if (localsOff_ != other.localsOff_ || !layers.Same(other.layers) || !kinds.Same(other.kinds) ||
      conditions.size() != other.conditions.size())
    return false;
  for (std::size_t i = 0; i < conditions.size(); ++i)
    if (conditions[i].code != other.conditions[i].code || conditions[i].compare != other.conditions[i].compare ||
        conditions[i].value != other.conditions[i].value)
      return false;
  return true;
}

bool SelectContext::LocalSelected(int local) const {
  // A cleared bit selects, and a localization outside 0..5 is never selected.
  return local >= 0 && local < kLocals && !(localsOff_ & (1u << local));
}

void SelectContext::SelectLocal(int local, bool on) {
  const uint8_t bits = local == -1 ? (1u << kLocals) - 1 : (local >= 0 && local < kLocals ? 1u << local : 0);
  localsOff_ = on ? (localsOff_ & ~bits) : (localsOff_ | bits);
}

bool SelectContext::AdmitsHead(int32_t key, int local, int layer, int incode) const {
  if (!LocalSelected(local)) return false;
  // A zero bound is open: keyFirst 5 with keyLast 0 admits every key from 5 up, and both zero skip
  // the test.
  if ((keyFirst || keyLast) && (key < keyFirst || (keyLast && key > keyLast))) return false;
  if (!layers.Get(layer)) return false;
  // Codes the classifier lacks follow their layer and localization only.
  return incode == 0 || kinds.Get(incode);
}

bool SelectContext::AdmitsSemantics(const std::map<int, std::string>* semantics) const {
  for (const auto& c : conditions) {
    const std::string* value = nullptr;
    if (semantics) {
      const auto it = semantics->find(c.code);
      if (it != semantics->end()) value = &it->second;
    }
    // An object lacking the condition's semantic fails it, even for compare 7.
    if (!value || !MeetsCondition(*value, c.compare, c.value)) return false;
  }
  return true;
}

bool SelectContext::Admits(const VectorMap::View& o, int incode) const {
  return AdmitsHead(o.key, o.local, o.layer, incode) && (conditions.empty() || AdmitsSemantics(o.semantics));
}

bool SelectContext::Admits(const ObjectData& o, int incode) const {
  return AdmitsHead(o.key, o.local, o.layer, incode) && (conditions.empty() || AdmitsSemantics(&o.semantics));
}

bool MeetsCondition(const std::string& value, int compare, const std::string& wanted) {
  double a = 0, b = 0;
  int order = 0;
  // For example, "10" against "9" is greater as numbers, though it would be less as texts.
  if (Number(value, a) && Number(wanted, b)) {
    order = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    const int c = value.compare(wanted);
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  switch (compare) {
    case 1: return order == 0;   // equal
    case 2: return order != 0;   // not equal
    case 3: return order < 0;    // less
    case 4: return order > 0;    // greater
    case 5: return order <= 0;   // less or equal
    case 6: return order >= 0;   // greater or equal
    case 7: return true;         // present, whatever its value
    default: return false;
  }
}

}  // namespace gis
