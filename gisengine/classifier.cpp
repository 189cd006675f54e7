/*
 * Turns the JSON text of a classifier into a Classifier with its lookup tables, and refuses
 * malformed input with RscError. Load reads the file with a size cap and hands the text to Parse.
 * Parse checks the format tag and version, then reads layers, semantics and object kinds in that
 * order. A kind's layer number is checked against the layers already read, and its semantic codes
 * against the semantics already read. Each layer, semantic and kind is numbered by its position
 * from 1, and the maps store these numbers. The lookups subtract 1 to index the vectors, and
 * answer null or 0 when out of range.
 */
#include "classifier.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "cp1251.h"

namespace gis {
namespace {

// Caps both the text given to Parse and the bytes Load collects, so an oversized file is refused
// before any JSON parsing.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
// Measured in code page 1251 bytes, after conversion.
constexpr std::size_t kMaxKeyLength = 31;
// Applies to each list read through List separately, including one kind's own semantics list.
constexpr int kMaxEntries = 100000;

// Keys go through the strict conversion, and its EncodeError becomes an RscError; names use the
// lossy one. A key that converts to nothing or to more than kMaxKeyLength bytes is refused.
std::string RequiredText(const nlohmann::json& entry, const char* field, bool key) {
  const auto it = entry.find(field);
  if (it == entry.end() || !it->is_string()) throw RscError(std::string("missing text field ") + field);
  std::string text;
  try {
    // A key names a kind exactly; a name is only shown.
    text = key ? cp1251::FromUtf8(it->get<std::string>()) : cp1251::FromUtf8Lossy(it->get<std::string>());
  } catch (const cp1251::EncodeError& e) {
    throw RscError(std::string("bad key: ") + e.what());
  }
  if (key && (text.empty() || text.size() > kMaxKeyLength)) throw RscError("bad key");
  return text;
}

// A missing field gives an empty string, but a field that is present and not a string is an error.
std::string OptionalText(const nlohmann::json& entry, const char* field) {
  const auto it = entry.find(field);
  if (it == entry.end()) return {};
  if (!it->is_string()) throw RscError(std::string("bad text field ") + field);
  return cp1251::FromUtf8Lossy(it->get<std::string>());
}

// A missing field gives fallback even when fallback lies outside low..high. The value is read as
// long long and range-checked before narrowing, so 4294967297 is refused rather than read as its
// low part 1.
int Integer(const nlohmann::json& entry, const char* field, int fallback, int low, int high) {
  const auto it = entry.find(field);
  if (it == entry.end()) return fallback;
  if (!it->is_number_integer()) throw RscError(std::string("bad number field ") + field);
  const auto v = it->get<long long>();
  if (v < low || v > high) throw RscError(std::string("out of range: ") + field);
  return static_cast<int>(v);
}

// A missing list reads as a shared empty array, so callers can loop without checking. A non-array,
// or an array with more than kMaxEntries elements, is refused.
const nlohmann::json& List(const nlohmann::json& root, const char* field) {
  static const nlohmann::json empty = nlohmann::json::array();
  const auto it = root.find(field);
  if (it == root.end()) return empty;
  if (!it->is_array() || it->size() > kMaxEntries) throw RscError(std::string("bad list ") + field);
  return *it;
}

}  // namespace

// Integers outside 0..5, unknown strings and every other JSON type give -1; "mark" and 2 both give
// 2.
int LocalFromJson(const nlohmann::json& value) {
  static const char* const names[] = {"line", "square", "mark", "text", "vector", "mixed"};
  if (value.is_number_integer()) {
    const auto v = value.get<long long>();
    return v >= 0 && v <= 5 ? static_cast<int>(v) : -1;
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    for (int i = 0; i < 6; ++i)
      if (s == names[i]) return i;
  }
  return -1;
}

std::unique_ptr<Classifier> Classifier::Parse(std::string_view text) {
  if (text.size() > kMaxFileSize) throw RscError("file too large");
  // With exceptions turned off, bad JSON yields a discarded value, and that is turned into
  // RscError below.
  nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) throw RscError("not a JSON object");
  const auto format = root.find("format");
  if (format == root.end() || *format != "lotvel-rsc") throw RscError("not a classifier");
  // A missing version falls back to 0 and fails the check just as a wrong version does.
  if (Integer(root, "version", 0, 0, 1000) != 1) throw RscError("unknown classifier version");

  auto rsc = std::make_unique<Classifier>();
  for (const auto& entry : List(root, "layers")) {
    if (!entry.is_object()) throw RscError("bad layer");
    RscLayer layer{RequiredText(entry, "key", true), RequiredText(entry, "name", false)};
    // The layer's number is its position from 1, taken before push_back; a repeated key throws
    // before the layer is stored.
    const int number = static_cast<int>(rsc->layers_.size()) + 1;
    if (!rsc->layerByKey_.emplace(layer.key, number).second) throw RscError("duplicate layer key");
    rsc->layers_.push_back(std::move(layer));
  }
  // Gives one list per layer number, plus slot 0 for kinds without a layer, so
  // kindsOfLayer_[k.layer] below is in range for every layer value Integer accepts.
  rsc->kindsOfLayer_.resize(rsc->layers_.size() + 1);
  for (const auto& entry : List(root, "semantics")) {
    if (!entry.is_object()) throw RscError("bad semantic");
    RscSemantic s;
    // The fallback 0 lies outside 1..0x7FFFFFFF and is returned only when the field is missing, so
    // this test catches a missing code.
    s.code = Integer(entry, "code", 0, 1, 0x7FFFFFFF);
    if (s.code == 0) throw RscError("semantic without code");
    s.key = RequiredText(entry, "key", true);
    s.name = RequiredText(entry, "name", false);
    s.unit = OptionalText(entry, "unit");
    const int number = static_cast<int>(rsc->semantics_.size()) + 1;
    if (!rsc->semanticByKey_.emplace(s.key, number).second) throw RscError("duplicate semantic key");
    // A semantic refused here may already have its key in semanticByKey_, which does no harm
    // because the throw discards the whole Classifier.
    if (!rsc->semanticByCode_.emplace(s.code, number).second) throw RscError("duplicate semantic code");
    rsc->semantics_.push_back(std::move(s));
  }
  for (const auto& entry : List(root, "objects")) {
    if (!entry.is_object()) throw RscError("bad object kind");
    RscKind k;
    // The internal code is the kind's position from 1, apart from the external code read next.
    k.incode = static_cast<int>(rsc->kinds_.size()) + 1;
    k.excode = Integer(entry, "code", 0, 1, 0x7FFFFFFF);
    if (k.excode == 0) throw RscError("object kind without code");
    const auto local = entry.find("local");
    // A missing localization becomes -1 and is refused like an unknown one.
    k.local = local == entry.end() ? -1 : LocalFromJson(*local);
    if (k.local < 0) throw RscError("bad localization");
    // Layer 0, the default, means no layer; any number up to the count of layers read above is
    // accepted.
    k.layer = Integer(entry, "layer", 0, 0, static_cast<int>(rsc->layers_.size()));
    k.bot = Integer(entry, "bot", 0, 0, 0x7FFFFFFF);
    k.top = Integer(entry, "top", 0, 0, 0x7FFFFFFF);
    const auto scalable = entry.find("scalable");
    if (scalable != entry.end()) {
      if (!scalable->is_boolean()) throw RscError("bad scalable flag");
      k.scalable = scalable->get<bool>();
    }
    k.key = RequiredText(entry, "key", true);
    k.name = RequiredText(entry, "name", false);
    for (const auto& code : List(entry, "semantics")) {
      // Checked in full width: a code past 32 bits must not pass as its low part.
      const long long value = code.is_number_integer() ? code.get<long long>() : 0;
      // A non-integer becomes 0 and fails the range test. Each code must belong to a semantic read
      // above, and a code repeated within one kind is kept twice.
      if (value < 1 || value > 0x7FFFFFFF || !rsc->semanticByCode_.count(static_cast<int>(value)))
        throw RscError("object kind names an unknown semantic");
      k.semantics.push_back(static_cast<int>(value));
    }
    const auto style = entry.find("style");
    if (style != entry.end()) {
      if (!style->is_object()) throw RscError("bad style");
      k.style = *style;
    }
    if (!rsc->kindByKey_.emplace(k.key, k.incode).second) throw RscError("duplicate object key");
    // Kinds may share an external code when their localizations differ; code 100 as a line and
    // code 100 as a square are both accepted.
    if (!rsc->kindByCode_.emplace(std::make_pair(k.excode, k.local), k.incode).second)
      throw RscError("duplicate object code and localization");
    // Kinds are added to their layer's list in file order, which gives the numbering KindInLayer
    // uses.
    rsc->kindsOfLayer_[k.layer].push_back(k.incode);
    rsc->kinds_.push_back(std::move(k));
  }
  const auto depthScale = root.find("depthScale");
  if (depthScale != root.end()) {
    if (!depthScale->is_object()) throw RscError("bad depth scale");
    rsc->depthScale_ = *depthScale;
  }
  return rsc;
}

std::unique_ptr<Classifier> Classifier::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RscError("cannot read " + path);
  std::string text;
  char buffer[65536];
  // The condition also accepts the last short read, where read fails but gcount is still positive.
  // The size check inside stops reading soon after the limit instead of loading the whole file.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) throw RscError("file too large");
  }
  auto rsc = Parse(text);
  // Only Load sets the path; a Classifier from Parse alone keeps an empty one.
  rsc->path_ = path;
  return rsc;
}

const RscKind* Classifier::KindByIncode(int incode) const {
  if (incode < 1 || incode > KindCount()) return nullptr;
  return &kinds_[incode - 1];
}

const RscKind* Classifier::KindByKey(std::string_view key) const {
  const auto it = kindByKey_.find(key);
  // Map values are numbers from 1, so 1 is subtracted to index kinds_.
  return it == kindByKey_.end() ? nullptr : &kinds_[it->second - 1];
}

const RscKind* Classifier::KindByCode(int excode, int local) const {
  const auto it = kindByCode_.find({excode, local});
  return it == kindByCode_.end() ? nullptr : &kinds_[it->second - 1];
}

int Classifier::KindInLayer(int layer, int number) const {
  // Layer 0 is valid here and lists the kinds without a layer. Anything out of range gives 0,
  // which no internal code uses.
  if (layer < 0 || layer >= static_cast<int>(kindsOfLayer_.size())) return 0;
  const auto& list = kindsOfLayer_[layer];
  if (number < 1 || number > static_cast<int>(list.size())) return 0;
  return list[number - 1];
}

const RscLayer* Classifier::Layer(int number) const {
  if (number < 1 || number > LayerCount()) return nullptr;
  return &layers_[number - 1];
}

int Classifier::LayerByKey(std::string_view key) const {
  const auto it = layerByKey_.find(key);
  // 0 means not found, because layer and semantic numbers start from 1.
  return it == layerByKey_.end() ? 0 : it->second;
}

const RscSemantic* Classifier::Semantic(int number) const {
  if (number < 1 || number > SemanticCount()) return nullptr;
  return &semantics_[number - 1];
}

int Classifier::SemanticByKey(std::string_view key) const {
  const auto it = semanticByKey_.find(key);
  return it == semanticByKey_.end() ? 0 : it->second;
}

int Classifier::SemanticByCode(int code) const {
  const auto it = semanticByCode_.find(code);
  return it == semanticByCode_.end() ? 0 : it->second;
}

}  // namespace gis
