/*
 * Reads and checks import rules against the map's classifier, then answers questions about them.
 * Load parses the JSON and checks every field in file order. It stops at the first fault with a
 * Failure naming the file and rule. OneKind builds one identical rule for a list of layers without
 * a file. Both pass each rule through ResolveKind, so every rule they return has a non-empty
 * locals list. The values tables read by Load are what Named later uses to turn enumerated codes
 * into names.
 */
#include "importrules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cp1251.h"
#include "mapcli.h"

namespace mapcli {
namespace {

using nlohmann::json;

// The localizations the classifier has for an external code.
std::vector<int> LocalsOf(HRSC rsc, int code) {
  // Asks the classifier once per localization, LOCAL_LINE through LOCAL_TEXT inclusive, and counts
  // a nonzero answer as present. The result keeps that order and may be empty.
  std::vector<int> locals;
  for (int local = LOCAL_LINE; local <= LOCAL_TEXT; ++local)
    if (mapGetRscObjectExcodeIncode(rsc, code, local)) locals.push_back(local);
  return locals;
}

// Fills the rule's localizations from the classifier; returns what is
// wrong with its code and localization, or an empty text.
std::string ResolveKind(ImportRule& rule, HRSC rsc) {
  // locals first gets every localization, so a rule without local keeps all of them for the
  // feature's shape to choose among.
  rule.locals = LocalsOf(rsc, rule.code);
  if (rule.locals.empty()) return "code " + std::to_string(rule.code) + " is not in the map's classifier";
  if (rule.local < 0) return {};
  // A given local must be one the classifier has. For example, a code held only as a square but
  // asked for as a line gives "only as square, not as line".
  if (std::find(rule.locals.begin(), rule.locals.end(), rule.local) == rule.locals.end())
    return "the classifier has code " + std::to_string(rule.code) + " only as " + LocalName(rule.locals.front()) +
           ", not as " + LocalName(rule.local);
  rule.locals = {rule.local};
  return {};
}

}  // namespace

int SemanticByKey(HRSC rsc, const std::string& key) {
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto cp = cp1251::TryFromUtf8(upper);  // keys are plain letters; anything else is none
  const int number = cp ? mapGetRscSemanticByKey(rsc, cp->c_str()) : 0;
  // A key number of 0 or less means the classifier lacks the key. Only a positive number is turned
  // into a semantic code.
  return number > 0 ? mapGetRscSemanticCodeByNumber(rsc, number) : 0;
}

int LocalOf(const std::string& word) {
  static const char* const names[] = {"line", "square", "mark", "text"};
  // Either the word or its index as text is accepted, so "square" and "1" both give 1, while
  // "Square" and "4" give -1.
  for (int i = 0; i < 4; ++i)
    if (word == names[i] || word == std::to_string(i)) return i;
  return -1;
}

const char* LocalName(int local) {
  static const char* const names[] = {"line", "square", "mark", "text", "vector", "mixed"};
  // Values 4 and 5 have names here, though LocalOf never returns them. Anything else, such as -1,
  // reads "by shape".
  return local >= 0 && local <= 5 ? names[local] : "by shape";
}

ImportRules ImportRules::Load(const std::string& file, HRSC rsc) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot read the rules file " + file);
  std::stringstream text;
  text << in.rdbuf();
  json doc;
  try {
    doc = json::parse(text.str());
  } catch (const json::exception& e) {
    std::string why = e.what();
    const auto colon = why.find("] ");  // nlohmann's "[json.exception.parse_error.101] "
    if (colon != std::string::npos) why = why.substr(colon + 2);
    throw Failure(file + ": not valid JSON: " + why);
  }
  // Returns the Failure rather than throwing it, so each check writes its own throw.
  auto fault = [&file](const std::string& what) { return Failure(file + ": " + what); };
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != "lotvel-import-rules")
    throw fault("not a rules file (\"format\" must be \"lotvel-import-rules\")");
  if (!doc.contains("version") || doc["version"] != 1) throw fault("version must be 1");
  if (!doc.contains("rules") || !doc["rules"].is_array()) throw fault("\"rules\" must be a list");
  ImportRules rules;
  if (doc.contains("values")) {
    const json& values = doc["values"];
    if (!values.is_object()) throw fault("\"values\" must map attributes to their tables");
    // First pass: inline tables are checked and copied. A string entry is only checked to name an
    // entry that is itself a table, so an alias of an alias is refused.
    for (const auto& [attribute, table] : values.items()) {
      const std::string at = "the values of " + attribute;
      if (table.is_string()) {
        const json* other = values.contains(table.get<std::string>()) ? &values[table.get<std::string>()] : nullptr;
        if (!other || !other->is_object()) throw fault(at + " name no table: " + table.get<std::string>());
        continue;  // taken below, once every table is read
      }
      if (!table.is_object()) throw fault(at + " must map codes to names");
      Table& names = rules.values_[attribute];
      for (const auto& [code, name] : table.items()) {
        if (!name.is_string()) throw fault(at + ": the name of " + code + " must be a text");
        // The name is stored as UTF-8, but its code page 1251 form is checked here, so the fault
        // names the file and attribute.
        if (!cp1251::TryFromUtf8(name.get<std::string>())) throw fault(at + ": code page 1251 cannot hold " + name.get<std::string>());
        names[code] = name;
      }
    }
    for (const auto& [attribute, table] : values.items())
      if (table.is_string()) rules.values_[attribute] = rules.values_[table.get<std::string>()];
  }
  int number = 0;
  for (const json& r : doc["rules"]) {
    ++number;
    const std::string where = "rule " + std::to_string(number);
    if (!r.is_object()) throw fault(where + " is not an object");
    for (const auto& [key, value] : r.items())
      if (key != "layer" && key != "where" && key != "code" && key != "local" && key != "semantics" && key != "text")
        throw fault(where + ": unknown field \"" + key + "\"");
    ImportRule rule;
    rule.number = number;
    if (!r.contains("layer") || !r["layer"].is_string() || r["layer"].get<std::string>().empty())
      throw fault(where + ": \"layer\" must be a layer name");
    rule.layer = r["layer"];
    const std::string at = where + " (layer " + rule.layer + ")";
    if (r.contains("where")) {
      if (!r["where"].is_string()) throw fault(at + ": \"where\" must be a text");
      rule.where = r["where"];
    }
    // The range is checked on the 64-bit value before get<int>, so the conversion always fits.
    // Zero, negatives and anything above 2147483647 are refused.
    if (!r.contains("code") || !r["code"].is_number_integer() || r["code"].get<long long>() <= 0 ||
        r["code"].get<long long>() > 0x7FFFFFFF)
      throw fault(at + ": \"code\" must be a classifier code");
    rule.code = r["code"].get<int>();
    if (r.contains("local")) {
      const json& l = r["local"];
      // An integer goes through its decimal text, so 2 and "2" mean the same. A float or any other
      // type gives -1 and is refused.
      rule.local = l.is_string() ? LocalOf(l.get<std::string>()) : l.is_number_integer() ? LocalOf(std::to_string(l.get<long long>())) : -1;
      if (rule.local < 0) throw fault(at + ": \"local\" must be line, square, mark or text");
    }
    if (const std::string wrong = ResolveKind(rule, rsc); !wrong.empty()) throw fault(at + ": " + wrong);
    if (r.contains("semantics")) {
      if (!r["semantics"].is_object()) throw fault(at + ": \"semantics\" must map semantic keys to attributes");
      // nlohmann's default object keeps keys sorted, so semantics are appended in key order, not
      // file order.
      for (const auto& [key, attribute] : r["semantics"].items()) {
        if (!attribute.is_string()) throw fault(at + ": the attribute of " + key + " must be a name");
        const int code = SemanticByKey(rsc, key);
        if (!code) throw fault(at + ": semantic " + key + " is not in the map's classifier");
        rule.semantics.emplace_back(code, attribute.get<std::string>());
      }
    }
    if (r.contains("text")) {
      if (!r["text"].is_string()) throw fault(at + ": \"text\" must be an attribute name");
      rule.text = r["text"];
    }
    rules.rules_.push_back(std::move(rule));
  }
  return rules;
}

ImportRules ImportRules::OneKind(const std::vector<std::string>& layers, int code, int local, HRSC rsc) {
  ImportRule rule;
  rule.code = code;
  rule.local = local;
  rule.semanticsByName = true;
  // Checked once; every layer's copy shares the same code, local and locals.
  if (const std::string wrong = ResolveKind(rule, rsc); !wrong.empty()) throw Failure(wrong);
  ImportRules rules;
  for (const std::string& layer : layers) {
    rule.layer = layer;
    // Rules are numbered from 1 in the layers' order. An empty list of layers gives no rules.
    rule.number = static_cast<int>(rules.rules_.size()) + 1;
    rules.rules_.push_back(rule);
  }
  return rules;
}

bool ImportRules::HasLayer(const std::string& layer) const {
  return std::any_of(rules_.begin(), rules_.end(), [&](const ImportRule& r) { return r.layer == layer; });
}

std::string ImportRules::Named(const std::string& attribute, const std::string& value) const {
  // Only the part after the first dot names the table, so "DSID.DSPM_SDAT" looks up DSPM_SDAT.
  // Without a dot, find gives npos, npos + 1 wraps to 0, and the whole name is used.
  const auto table = values_.find(attribute.substr(attribute.find('.') + 1));
  if (table == values_.end()) return value;
  std::string named;
  std::size_t start = 0;
  // The <= takes the item after the last comma too. With the header's table, "1,9" gives "белый,
  // 9". Items are not trimmed, so "1, 3" looks up " 3". An empty value gives one empty item.
  while (start <= value.size()) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string code = value.substr(start, comma - start);
    const auto it = table->second.find(code);
    named += (named.empty() ? "" : ", ") + (it == table->second.end() ? code : it->second);
    start = comma + 1;
  }
  return named;
}

}  // namespace mapcli
