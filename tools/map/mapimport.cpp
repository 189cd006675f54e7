// lotvel-map import: the vector features of any source GDAL reads become
// objects of a map, placed by PROJ and classified by rules, in one batch.
#include <ogr_feature.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "chartunits.h"
#include "cp1251.h"
#include "paths.h"
#include "datumshift.h"
#include "importrules.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "mapgdal.h"
#include "maphelp.h"

namespace mapcli {
namespace {

// The metric kind every object of the tools is created with, as the survey
// recorder does.
constexpr const char* kChartRules = "nautical-chart-rules.json";

// A shape of a source feature that becomes one object.
enum class Shape { Point, Line, Area };
struct Piece {
  Shape shape;
  std::vector<std::vector<std::pair<double, double>>> parts;  // source x, y
};

const char* ShapeName(Shape s) { return s == Shape::Point ? "point" : s == Shape::Line ? "line" : "polygon"; }

int LocalFor(Shape s) { return s == Shape::Point ? LOCAL_MARK : s == Shape::Line ? LOCAL_LINE : LOCAL_SQUARE; }

bool Fits(Shape s, int local) {
  switch (local) {
    case LOCAL_MARK:
      return s == Shape::Point;
    case LOCAL_LINE:
    case LOCAL_TEXT:
      return s == Shape::Line;
    case LOCAL_SQUARE:
      return s == Shape::Area;
    default:
      return false;
  }
}

void AddCurve(const OGRSimpleCurve& c, std::vector<std::vector<std::pair<double, double>>>& parts) {
  auto& part = parts.emplace_back();
  part.reserve(c.getNumPoints());
  for (int i = 0; i < c.getNumPoints(); ++i) part.emplace_back(c.getX(i), c.getY(i));
}

// Splits a geometry into the objects it makes: a point each (a multipoint
// is many soundings, not one shape), lines with all their parts, a polygon
// each with its holes. Returns nullptr or why it cannot be taken.
const char* Split(const OGRGeometry& g, std::vector<Piece>& out) {
  if (g.IsEmpty()) return nullptr;
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint: {
      const OGRPoint& p = *g.toPoint();
      out.push_back({Shape::Point, {{{p.getX(), p.getY()}}}});
      return nullptr;
    }
    case wkbLineString:
    case wkbLinearRing:
      out.push_back({Shape::Line, {}});
      AddCurve(*g.toSimpleCurve(), out.back().parts);
      return nullptr;
    case wkbMultiLineString: {
      Piece piece{Shape::Line, {}};
      for (const OGRLineString* line : *g.toMultiLineString())
        if (!line->IsEmpty()) AddCurve(*line, piece.parts);
      out.push_back(std::move(piece));
      return nullptr;
    }
    case wkbPolygon: {
      Piece piece{Shape::Area, {}};
      for (const OGRLinearRing* ring : *g.toPolygon())
        if (!ring->IsEmpty()) AddCurve(*ring, piece.parts);
      out.push_back(std::move(piece));
      return nullptr;
    }
    case wkbMultiPoint:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* member : *g.toGeometryCollection())
        if (const char* why = Split(*member, out)) return why;
      return nullptr;
    default:
      return "its geometry type cannot be placed on a map";
  }
}

// GDAL reads a number it cannot read whole (an S-57 cell's "UNKNOWN" for a
// depth) as what it could read of it, 0 for nothing, and says so only in a
// warning naming the field. Such a value is unknown, not 0: while alive,
// the warnings are collected, and Unset takes those fields off the feature
// they were said of, with a line for each.
class NumbersNotRead {
 public:
  NumbersNotRead() { CPLPushErrorHandlerEx(&Take, this); }
  ~NumbersNotRead() { CPLPopErrorHandler(); }
  NumbersNotRead(const NumbersNotRead&) = delete;
  NumbersNotRead& operator=(const NumbersNotRead&) = delete;

  // Unsets the fields of `f` said since the last call.
  void Unset(OGRFeature& f) {
    const std::string prefix = std::string(f.GetDefnRef()->GetName()) + ".";
    for (const auto& [field, text] : said_) {
      if (field.rfind(prefix, 0) != 0) continue;
      const int index = f.GetFieldIndex(field.c_str() + prefix.size());
      if (index < 0 || !f.IsFieldSetAndNotNull(index)) continue;
      f.UnsetField(index);
      std::printf("no value: %s #%lld: %s \"%s\" is not a number\n", f.GetDefnRef()->GetName(),
                  static_cast<long long>(f.GetFID()), field.c_str() + prefix.size(), text.c_str());
    }
    said_.clear();
  }

 private:
  // "Value 'UNKNOWN' of field OBSTRN.VALSOU parsed incompletely to real 0."
  static void CPL_STDCALL Take(CPLErr type, CPLErrorNum, const char* message) {
    auto* self = static_cast<NumbersNotRead*>(CPLGetErrorHandlerUserData());
    const std::string m = message ? message : "";
    const std::size_t end = m.rfind(" parsed incompletely to ");
    const std::size_t of = end == std::string::npos ? end : m.rfind("' of field ", end);
    if (type != CE_Warning || !self || of == std::string::npos || m.rfind("Value '", 0) != 0) return;
    const std::size_t name = of + std::strlen("' of field ");
    self->said_.emplace_back(m.substr(name, end - name), m.substr(7, of - 7));
  }

  std::vector<std::pair<std::string, std::string>> said_;  // LAYER.FIELD, its text
};

// A semantic a rule fills: from a field of each feature, or with a value of
// the whole source.
struct SemanticSource {
  int code;
  int field;              // -1: the value below
  std::string attribute;  // as the rule names it, for its table of names
  std::optional<std::string> value;
};

// The semantics a layer's attributes fill by their names (in any case). A
// GPX of Lotvel's own carries the whole record of each object in
// extensions (lotvel_fixno; lotvel_sem_time where GPX has a field of that
// name): only those count there, GPX's own name, time, sat and hdop having
// been made from them for other programs.
std::vector<SemanticSource> SemanticsByName(HRSC rsc, const OGRFeatureDefn& defn) {
  const std::string ours = std::string(kGpxNamespace) + "_";
  auto isOurs = [&](int i) { return std::string(defn.GetFieldDefn(i)->GetNameRef()).rfind(ours, 0) == 0; };
  bool lotvelGpx = false;
  for (int i = 0; i < defn.GetFieldCount(); ++i) lotvelGpx = lotvelGpx || isOurs(i);
  std::vector<SemanticSource> semantics;
  for (int i = 0; i < defn.GetFieldCount(); ++i) {
    const std::string field = defn.GetFieldDefn(i)->GetNameRef();
    std::string key = field;
    if (lotvelGpx) {
      if (!isOurs(i)) continue;
      key.erase(0, ours.size());
      if (key.rfind("sem_", 0) == 0 && !SemanticByKey(rsc, key)) key.erase(0, 4);
    }
    if (const int code = SemanticByKey(rsc, key)) semantics.push_back({code, i, field, std::nullopt});
  }
  return semantics;
}

// A rule bound to one layer of the source: its filter compiled, its
// attributes found.
struct BoundRule {
  const ImportRule* rule = nullptr;
  std::unique_ptr<OGRFeatureQuery> filter;  // null: every feature
  std::vector<SemanticSource> semantics;
  int textField = -1;
};

struct LayerCounts {
  long long features = 0, objects = 0, notPlaced = 0, unreadable = 0, withoutRule = 0;
};

class Importer {
 public:
  Importer(HMAP map, GDALDataset& source, const ImportRules& rules, int zone, const ChartUnits* units)
      : map_(map), rsc_(mapGetRscIdent(map, map)), source_(source), rules_(rules), zone_(zone), units_(units) {}

  // Everything that can be refused is checked here, before the map is touched.
  void Bind(const std::vector<OGRLayer*>& layers);
  void Run();
  void PrintSummary() const;

 private:
  struct Layer {
    OGRLayer* layer;
    std::vector<BoundRule> rules;
    const ToMapPlane* toPlane;
    bool swap;
    std::vector<std::pair<int, double>> toMetres;  // fields of a chart not in metres
  };
  void ImportFeature(Layer& layer, OGRFeature& f, LayerCounts& counts);
  void Skipped(const char* what, const Layer& layer, const OGRFeature& f, const std::string& why, long long& count);
  void Write(const Piece& piece, int local, const BoundRule& rule, const Layer& layer, OGRFeature& f);
  void ExtendBorder();
  // FIELD of the first feature of LAYER; nullopt when unset.
  std::optional<std::string> SourceValue(const std::string& layerDotField, const std::string& rule);

  HMAP map_;
  HRSC rsc_;
  GDALDataset& source_;
  const ImportRules& rules_;
  int zone_;
  const ChartUnits* units_;  // an S-57 cell's, else none
  std::vector<Layer> layers_;
  std::vector<std::string> unread_;  // layers no rule takes
  std::map<std::string, std::unique_ptr<ToMapPlane>> frames_;  // by source WKT
  std::map<std::string, std::optional<std::string>> sourceValues_;
  std::map<std::string, LayerCounts> counts_;
  int objectsBefore_ = 0;
  double x1_ = HUGE_VAL, y1_ = HUGE_VAL, x2_ = -HUGE_VAL, y2_ = -HUGE_VAL;  // extent of what was written
};

std::optional<std::string> Importer::SourceValue(const std::string& layerDotField, const std::string& rule) {
  const auto known = sourceValues_.find(layerDotField);
  if (known != sourceValues_.end()) return known->second;
  const std::size_t dot = layerDotField.find('.');
  const std::string layerName = layerDotField.substr(0, dot), field = layerDotField.substr(dot + 1);
  OGRLayer* l = source_.GetLayerByName(layerName.c_str());
  const int index = l ? l->GetLayerDefn()->GetFieldIndex(field.c_str()) : -1;
  if (index < 0) throw Failure(rule + ": the source has no " + layerDotField);
  l->ResetReading();
  NumbersNotRead numbers;
  const OGRFeatureUniquePtr first(l->GetNextFeature());
  if (first) numbers.Unset(*first);
  return sourceValues_[layerDotField] = first ? FieldText(*first, index) : std::nullopt;
}

void Importer::Bind(const std::vector<OGRLayer*>& layers) {
  for (OGRLayer* l : layers) {
    Layer bound{l, {}, nullptr, false, {}};
    OGRFeatureDefn* defn = l->GetLayerDefn();
    const std::string name = l->GetName();
    for (const ImportRule& rule : rules_.All()) {
      if (rule.layer != name) continue;
      const std::string at = "rule " + std::to_string(rule.number) + " (layer " + name + ")";
      BoundRule b;
      b.rule = &rule;
      if (!rule.where.empty()) {
        b.filter = std::make_unique<OGRFeatureQuery>();
        CPLErrorReset();
        if (b.filter->Compile(defn, rule.where.c_str()) != OGRERR_NONE)
          throw Failure(at + ": bad condition \"" + rule.where + "\": " + GdalMessage("not OGR SQL"));
      }
      // An attribute the layer lacks is a fault of the rules, like a
      // semantic the classifier lacks: nothing is imported without it.
      auto field = [&](const std::string& attribute) {
        const int index = defn->GetFieldIndex(attribute.c_str());
        if (index < 0) throw Failure(at + ": the layer has no attribute " + attribute);
        return index;
      };
      for (const auto& [code, attribute] : rule.semantics) {
        if (attribute.find('.') != std::string::npos) {
          b.semantics.push_back({code, -1, attribute, SourceValue(attribute, at)});
        } else {
          b.semantics.push_back({code, field(attribute), attribute, std::nullopt});
        }
      }
      if (rule.semanticsByName) b.semantics = SemanticsByName(rsc_, *defn);
      if (!rule.text.empty()) b.textField = field(rule.text);
      bound.rules.push_back(std::move(b));
    }
    // A layer no rule takes is not read at all.
    if (bound.rules.empty()) {
      unread_.push_back(name);
      continue;
    }
    const OGRSpatialReference* srs = l->GetSpatialRef();
    const std::string wkt = WktOf(srs);
    auto& frame = frames_[wkt];
    if (!frame) frame = std::make_unique<ToMapPlane>(wkt, zone_);
    bound.toPlane = frame.get();
    bound.swap = SwapsAxes(srs);
    if (units_) bound.toMetres = units_->Fields(*defn);
    layers_.push_back(std::move(bound));
    counts_[name];
  }
}

void Importer::Skipped(const char* what, const Layer& layer, const OGRFeature& f, const std::string& why,
                       long long& count) {
  ++count;
  std::printf("%s: %s #%lld: %s\n", what, layer.layer->GetName(), static_cast<long long>(f.GetFID()), why.c_str());
}

void Importer::ImportFeature(Layer& layer, OGRFeature& f, LayerCounts& counts) {
  ++counts.features;
  ToMetres(f, layer.toMetres);
  // Rules whose condition the feature meets, in order.
  std::vector<const BoundRule*> taking;
  for (const BoundRule& b : layer.rules)
    if (!b.filter || b.filter->Evaluate(&f)) taking.push_back(&b);
  if (taking.empty()) {
    ++counts.withoutRule;
    return;
  }
  auto notPlaced = [&](const std::string& why) { Skipped("not placed", layer, f, why, counts.notPlaced); };
  const OGRGeometry* g = f.GetGeometryRef();
  if (!g || g->IsEmpty()) return notPlaced("no geometry");
  std::unique_ptr<OGRGeometry> linear;
  if (g->hasCurveGeometry()) {
    linear.reset(g->getLinearGeometry());
    g = linear.get();
  }
  std::vector<Piece> pieces;
  if (const char* why = Split(*g, pieces)) return notPlaced(why + std::string(" (") + g->getGeometryName() + ")");
  // Every piece finds its rule and its place before any is written: a
  // feature goes on the map whole or not at all.
  std::vector<std::pair<const BoundRule*, int>> chosen;
  for (Piece& piece : pieces) {
    const BoundRule* rule = nullptr;
    int local = -1;
    for (const BoundRule* b : taking) {
      const int wanted = b->rule->local >= 0 ? b->rule->local : LocalFor(piece.shape);
      const auto& locals = b->rule->locals;
      if (Fits(piece.shape, wanted) && std::find(locals.begin(), locals.end(), wanted) != locals.end()) {
        rule = b;
        local = wanted;
        break;
      }
    }
    if (!rule) return notPlaced(std::string("no rule of the layer takes a ") + ShapeName(piece.shape));
    chosen.emplace_back(rule, local);
    for (auto& part : piece.parts)
      for (auto& [x, y] : part) {
        if (layer.swap) std::swap(x, y);
        if (const char* why = layer.toPlane->Transform(x, y)) return notPlaced(why);
      }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Write(pieces[i], chosen[i].second, *chosen[i].first, layer, f);
    ++counts.objects;
  }
}

void Importer::Write(const Piece& piece, int local, const BoundRule& rule, const Layer& layer, OGRFeature& f) {
  auto leftOut = [&](const std::string& what) {
    std::printf("left out: %s #%lld: %s: code page 1251 cannot hold its text\n", layer.layer->GetName(),
                static_cast<long long>(f.GetFID()), what.c_str());
  };
  const HeldObject held(mapCreateObject(map_, 1, kObjectKind, 0));
  const HOBJ obj = held.Handle();
  if (!obj) Fail("cannot create an object in the map");
  mapRegisterObject(obj, rule.rule->code, local);
  for (std::size_t p = 0; p < piece.parts.size(); ++p)
    for (const auto& [x, y] : piece.parts[p]) {
      if (!mapAppendPointPlane(obj, x, y, static_cast<int>(p))) Fail("cannot give an object its points");
      x1_ = std::min(x1_, x), x2_ = std::max(x2_, x), y1_ = std::min(y1_, y), y2_ = std::max(y2_, y);
    }
  if (rule.textField >= 0)
    if (const auto text = FieldText(f, rule.textField)) {
      if (const auto cp = cp1251::TryFromUtf8(*text)) {
        mapPutText(obj, cp->c_str(), 0);
      } else {
        leftOut(rule.rule->text);
      }
    }
  for (const SemanticSource& semantic : rule.semantics)
    if (const auto value = semantic.field >= 0 ? FieldText(f, semantic.field) : semantic.value) {
      if (const auto cp = cp1251::TryFromUtf8(rules_.Named(semantic.attribute, *value))) {
        mapAppendSemantic(obj, semantic.code, cp->c_str());
      } else {
        leftOut(semantic.attribute);
      }
    }
  if (!mapCommitWithPlace(obj)) Fail("cannot store an object of layer " + std::string(layer.layer->GetName()));
}

// A user map's extent is its border: it grows to take what came in (a new
// one, still at its first 0..1000 m, takes just that). A plan keeps its sheet.
void Importer::ExtendBorder() {
  if (!(x1_ <= x2_) || mapCheckFile(mapGetMainName(map_)) != MAPFILE_SITE) return;
  MAPDFRAME frame{x1_, y1_, x2_, y2_};
  const MAPDFRAME now{mapGetMapX1(map_), mapGetMapY1(map_), mapGetMapX2(map_), mapGetMapY2(map_)};
  const bool fresh = now.X1 == 0 && now.Y1 == 0 && now.X2 == 1000 && now.Y2 == 1000 && objectsBefore_ == 0;
  const double margin = std::max(10.0, 0.02 * std::max(x2_ - x1_, y2_ - y1_));
  frame = {frame.X1 - margin, frame.Y1 - margin, frame.X2 + margin, frame.Y2 + margin};
  if (!fresh) frame = {std::min(frame.X1, now.X1), std::min(frame.Y1, now.Y1), std::max(frame.X2, now.X2), std::max(frame.Y2, now.Y2)};
  if (!mapSetSiteBorder(map_, map_, &frame, MAPPLACE_PLANE)) Fail("cannot extend the map's border");
}

void Importer::Run() {
  objectsBefore_ = mapGetObjectKeys(map_, map_, nullptr, 0);
  long long total = 0;
  for (const Layer& l : layers_) {
    const GIntBig n = l.layer->GetFeatureCount(FALSE);
    total = n < 0 || total < 0 ? -1 : total + n;
  }
  Progress progress("importing", total, "features");
  MapBatch batch(map_);
  NumbersNotRead numbers;
  long long done = 0;
  for (Layer& l : layers_) {
    LayerCounts& counts = counts_[l.layer->GetName()];
    l.layer->ResetReading();
    for (;;) {
      CPLErrorReset();
      OGRFeatureUniquePtr f(l.layer->GetNextFeature());
      const bool failed = CPLGetLastErrorType() == CE_Failure;
      // A source that breaks off is not taken for a short one; a feature
      // the reader reports a fault of is left out, and the reading goes on.
      if (!f && failed) throw Failure("cannot read layer " + std::string(l.layer->GetName()) + ": " + GdalMessage("read error"));
      if (!f) break;
      numbers.Unset(*f);
      if (failed) {
        ++counts.features;
        Skipped("not read", l, *f, GdalMessage("read error"), counts.unreadable);
      } else {
        ImportFeature(l, *f, counts);
      }
      progress.Step(++done);
    }
  }
  ExtendBorder();
  batch.Commit("cannot store the import in the map");
}

void Importer::PrintSummary() const {
  LayerCounts all;
  for (const Layer& l : layers_) {
    const LayerCounts& c = counts_.at(l.layer->GetName());
    std::printf("layer %s: %lld features: %lld objects, %lld not placed, %lld without a rule%s\n", l.layer->GetName(),
                c.features, c.objects, c.notPlaced, c.withoutRule,
                c.unreadable ? (", " + std::to_string(c.unreadable) + " not read").c_str() : "");
    all.features += c.features, all.objects += c.objects, all.notPlaced += c.notPlaced, all.withoutRule += c.withoutRule;
    all.unreadable += c.unreadable;
  }
  if (!unread_.empty()) {
    std::string names;
    for (const std::string& n : unread_) names += (names.empty() ? "" : ", ") + n;
    std::printf("layers no rule takes, not read: %s\n", names.c_str());
  }
  if (units_ && !units_->Note().empty()) std::printf("note: %s\n", units_->Note().c_str());
  std::printf("imported %lld objects from %lld features; %lld not placed; %lld without a rule%s\n", all.objects,
              all.features, all.notPlaced, all.withoutRule,
              all.unreadable ? ("; " + std::to_string(all.unreadable) + " not read").c_str() : "");
}

}  // namespace

int Import(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--layer", "--rules", "--code", "--local"});
  if (a.words.size() != 2)
    throw Failure(Usage("import"));
  if (a.Has("--rules") && a.Has("--code")) throw Failure("give either --rules or --code, not both");
  if (a.Has("--local") && !a.Has("--code")) throw Failure("--local goes with --code");
  const std::string& sourceName = a.words[0];
  GdalSession gdal;
  MustExist(sourceName);
  GDALDriverH driver = GDALIdentifyDriverEx(sourceName.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
  const bool s57 = driver && std::string(GDALGetDriverShortName(driver)) == "S57";
  // Soundings one by one with their depth, as the rules take them.
  const char* const s57Options[] = {"SPLIT_MULTIPOINT=ON", "ADD_SOUNDG_DEPTH=ON", nullptr};
  GDALDatasetUniquePtr source(
      GDALDataset::Open(sourceName.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, s57 ? s57Options : nullptr, nullptr));
  if (!source) throw Failure(sourceName + ": " + GdalMessage("not a vector source GDAL reads"));
  std::vector<OGRLayer*> layers;
  for (const std::string& name : a.All("--layer")) {
    OGRLayer* l = source->GetLayerByName(name.c_str());
    if (!l) throw Failure(sourceName + " has no layer " + name);
    layers.push_back(l);
  }
  if (layers.empty())
    for (OGRLayer* l : source->GetLayers()) layers.push_back(l);

  const Document doc(a.words[1]);
  const HMAP map = doc.Handle();
  const HRSC rsc = mapGetRscIdent(map, map);
  if (!rsc) Fail("the map " + a.words[1] + " has no classifier to take codes from");
  const int zone = MapZone(map);
  std::vector<std::string> names;
  for (OGRLayer* l : layers) names.push_back(l->GetName());
  ImportRules rules;
  if (a.Has("--code")) {
    const int local = a.Has("--local") ? LocalOf(a.Get("--local", "")) : -1;
    if (a.Has("--local") && local < 0) throw Failure("--local must be line, square, mark or text (0 to 3)");
    rules = ImportRules::OneKind(names, Number<int>(a.Get("--code", ""), "code"), local, rsc);
  } else if (a.Has("--rules")) {
    rules = ImportRules::Load(a.Get("--rules", ""), rsc);
  } else if (s57) {
    rules = ImportRules::Load(
        rtl::ShippedFilePath(kChartRules, rtl::Shipped::Data, QString::fromStdString(ProgramFolder())).toStdString(), rsc);
  } else {
    throw Failure("give --rules FILE or --code CODE (the nautical chart rules are taken by themselves for S-57 cells)");
  }
  for (const std::string& name : a.All("--layer"))
    if (!rules.HasLayer(name)) throw Failure("the rules have nothing for layer " + name);

  const std::optional<ChartUnits> units = s57 ? std::optional(ChartUnits::Of(*source)) : std::nullopt;
  Importer importer(map, *source, rules, zone, units ? &*units : nullptr);
  importer.Bind(layers);
  importer.Run();
  importer.PrintSummary();
  return 0;
}

}  // namespace mapcli
