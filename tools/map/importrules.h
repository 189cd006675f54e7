// Rules of an import: which kind of the map's classifier each feature of a
// source becomes, and which of its attributes go into which semantics.
//
// A rules file is UTF-8 JSON:
//   {"format": "lotvel-import-rules", "version": 1,
//    "rules": [{"layer": "DEPARE", "where": "DRVAL1 < 0", "code": 22410000,
//               "local": "square", "semantics": {"DEPTH_MIN": "DRVAL1"},
//               "text": "OBJNAM"}, ...]}
// layer and code are required. where is an OGR SQL condition on the
// feature's attributes; local ("line", "square", "mark", "text" or 0..3)
// takes only features of that shape (points for marks, lines for lines and
// texts, polygons for areas), and without it the shape chooses; semantics
// maps semantic keys of the classifier to attribute names; text names the
// attribute that becomes the object's text. The first rule of a feature's
// layer that takes it wins. An attribute named LAYER.FIELD is a value of the
// whole source: FIELD of the first feature of LAYER (an S-57 cell's DSID
// record, for instance).
//
// "values" (optional) names the codes of enumerated attributes:
//   "values": {"COLOUR": {"1": "белый", "3": "красный"}, "DSPM_SDAT": "VERDAT"}
// an attribute with a table of its own, or the name of another attribute's
// table; a value (each item of a list) goes into its semantic by name,
// codes the table lacks as they are.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zuvedoza.h"

namespace mapcli {

struct ImportRule {
  int number = 0;  // position in the list, from 1, for messages
  std::string layer;
  std::string where;
  int code = 0;
  int local = -1;  // LOCAL_*, -1: by the feature's shape
  std::vector<std::pair<int, std::string>> semantics;  // semantic code, attribute
  std::string text;                                    // attribute, empty: none
  bool semanticsByName = false;  // each attribute named like a semantic key goes into it
  std::vector<int> locals;  // localizations the classifier has for the code
};

class ImportRules {
 public:
  // Reads a rules file and checks it against the classifier; throws
  // Failure naming the file and the fault.
  static ImportRules Load(const std::string& file, HRSC rsc);
  // One rule for every feature of the layers: the code (with local, or by
  // shape when local is -1), and each attribute whose name is a semantic key
  // of the classifier (in any case) into that semantic.
  static ImportRules OneKind(const std::vector<std::string>& layers, int code, int local, HRSC rsc);

  const std::vector<ImportRule>& All() const { return rules_; }
  bool HasLayer(const std::string& layer) const;
  // A value of an attribute (LAYER.FIELD: of FIELD) as its table names it:
  // each item of a comma-separated list, joined by ", ".
  std::string Named(const std::string& attribute, const std::string& value) const;

 private:
  using Table = std::map<std::string, std::string>;
  std::vector<ImportRule> rules_;
  std::map<std::string, Table> values_;  // by attribute
};

// The code of the semantic with this key (in any case), 0 when the
// classifier has none.
int SemanticByKey(HRSC rsc, const std::string& key);

// LOCAL_* of a localization word ("line", "square", "mark", "text") or
// number 0..3; -1 when it is neither.
int LocalOf(const std::string& word);
const char* LocalName(int local);

}  // namespace mapcli
