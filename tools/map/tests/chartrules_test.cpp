// The shipped nautical chart rules against GDAL's own S-57 catalogue: every
// class and attribute they name is one S-57 has for that class, every shape
// one the class comes in, and every enumerated attribute they keep is named
// for each value GDAL knows of it.
#include <gtest/gtest.h>

#include <cpl_conv.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The fields of a line of one of GDAL's S-57 tables (quotes dropped).
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::vector<std::string>> Table(const char* name) {
  const char* path = CPLFindFile("gdal", name);
  std::ifstream in(path ? path : "");
  EXPECT_TRUE(in.good()) << "GDAL's " << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(Fields(line));
  return rows;
}

std::set<std::string> Split(const std::string& list) {
  std::set<std::string> items;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ';'))
    if (!item.empty()) items.insert(item);
  return items;
}

TEST(ChartRules, AgreeWithGdalsS57Catalogue) {
  std::map<std::string, std::set<std::string>> attributesOf, primitivesOf;
  for (const auto& row : Table("s57objectclasses.csv")) {
    ASSERT_GE(row.size(), 8u);
    for (int i = 3; i <= 5; ++i)
      for (const std::string& a : Split(row[i])) attributesOf[row[2]].insert(a);
    primitivesOf[row[2]] = Split(row[7]);
  }
  std::map<std::string, std::string> codeOf, typeOf;  // by acronym
  for (const auto& row : Table("s57attributes.csv")) {
    ASSERT_GE(row.size(), 4u);
    codeOf[row[2]] = row[0];
    typeOf[row[2]] = row[3];
  }
  std::map<std::string, std::set<std::string>> expected;  // attribute code -> value codes
  for (const auto& row : Table("s57expectedinput.csv")) expected[row.at(0)].insert(row.at(1));

  std::ifstream in(LOTVEL_CHART_RULES);
  const auto doc = nlohmann::json::parse(in);
  const auto& values = doc["values"];
  const std::map<std::string, std::string> primitive{{"mark", "Point"}, {"line", "Line"}, {"square", "Area"}};
  int enumerated = 0;
  for (const auto& rule : doc["rules"]) {
    const std::string layer = rule["layer"];
    ASSERT_TRUE(attributesOf.count(layer)) << layer << " is no S-57 class";
    EXPECT_TRUE(primitivesOf[layer].count(primitive.at(rule["local"]))) << layer << " never comes as " << rule["local"];
    if (!rule.contains("semantics")) continue;
    for (const auto& [key, value] : rule["semantics"].items()) {
      const std::string attribute = value;
      if (attribute.find('.') != std::string::npos || (layer == "SOUNDG" && attribute == "DEPTH")) continue;
      EXPECT_TRUE(attributesOf[layer].count(attribute)) << layer << " has no attribute " << attribute;
      const std::string type = typeOf[attribute];
      if (type != "E" && type != "L") continue;
      ++enumerated;
      ASSERT_TRUE(values.contains(attribute)) << "no names for the values of " << attribute;
      const auto& table = values[attribute].is_string() ? values[values[attribute].get<std::string>()] : values[attribute];
      for (const std::string& code : expected[codeOf[attribute]])
        EXPECT_TRUE(table.contains(code)) << attribute << " " << code << " has no name";
    }
  }
  EXPECT_GT(enumerated, 20);
}

}  // namespace
