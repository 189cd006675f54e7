// A classifier (.rsc): the object kinds, layers and semantics of a map, read
// from our JSON format (see SCHEMA.md). Names and keys are kept in code page
// 1251, ready for the boundary. Internal codes, layer and semantic numbers
// are positions from 1 in the file's lists.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace gis {

struct RscLayer {
  std::string key, name;  // code page 1251
};

struct RscSemantic {
  int code = 0;
  std::string key, name, unit;  // code page 1251
};

struct RscKind {
  int incode = 0;
  int excode = 0;
  int local = 0;
  int layer = 0;  // 0 when the kind has no layer
  int bot = 0, top = 0;
  bool scalable = false;
  std::string key, name;  // code page 1251
  std::vector<int> semantics;
  nlohmann::json style;  // drawing style, read by painting
};

class RscError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Classifier {
 public:
  // Parses the text of an .rsc file; throws RscError on anything malformed.
  static std::unique_ptr<Classifier> Parse(std::string_view text);
  // Reads and parses the file; throws RscError.
  static std::unique_ptr<Classifier> Load(const std::string& path);

  const std::string& Path() const { return path_; }

  int KindCount() const { return static_cast<int>(kinds_.size()); }
  const RscKind* KindByIncode(int incode) const;
  const RscKind* KindByKey(std::string_view key) const;
  const RscKind* KindByCode(int excode, int local) const;
  // Internal code of the number-th kind (from 1) of a layer, 0 when none.
  int KindInLayer(int layer, int number) const;

  int LayerCount() const { return static_cast<int>(layers_.size()); }
  const RscLayer* Layer(int number) const;
  int LayerByKey(std::string_view key) const;

  int SemanticCount() const { return static_cast<int>(semantics_.size()); }
  const RscSemantic* Semantic(int number) const;
  int SemanticByKey(std::string_view key) const;
  int SemanticByCode(int code) const;  // number or 0

  // The depth colour scale, as the file gives it (null when none): read by
  // painting, like the kinds' styles.
  const nlohmann::json& DepthScale() const { return depthScale_; }

 private:
  std::string path_;
  std::vector<RscKind> kinds_;
  std::vector<RscLayer> layers_;
  std::vector<RscSemantic> semantics_;
  std::map<std::string, int, std::less<>> kindByKey_, layerByKey_, semanticByKey_;
  std::map<std::pair<int, int>, int> kindByCode_;
  std::map<int, int> semanticByCode_;
  std::vector<std::vector<int>> kindsOfLayer_;
  nlohmann::json depthScale_;
};

// Localization from its name in the file ("line", "square", "mark", "text",
// "vector", "mixed") or its number 0..5; -1 when neither.
int LocalFromJson(const nlohmann::json& value);

}  // namespace gis
