/*
 * Builds an S-57 cell through GDAL's S57 driver, created with no raster size. Each public shape
 * call first writes its primitive records through Node (and Edge for lines and areas), then one
 * feature record through Feature that names the primitive's record id. Primitives and features
 * take their record ids from the one counter next_, so every record gets a distinct id in call
 * order. Failures gather in ok_, which Close reports together with any failure GDAL raises while
 * it writes the cell on closing.
 */
#include "s57cell.h"

#include <tuple>

namespace maptool {
namespace {

// The RCNM values written for the primitives and for the features' pointers to them.
constexpr int kIsolatedNode = 110, kConnectedNode = 120, kEdge = 130;

}  // namespace

S57Cell::S57Cell(const std::string& path) {
  GDALAllRegister();
  // Without an S57 driver ds_ stays null and Ok() reports false.
  if (GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("S57"))
    ds_ = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
}

S57Cell::~S57Cell() {
  if (ds_) GDALClose(ds_);
}

bool S57Cell::Close() {
  if (!ds_) return false;
  // Clearing the error state first means only errors raised by the close itself count here; ok_
  // already carries those of the earlier CreateFeature calls.
  CPLErrorReset();
  GDALClose(ds_);
  ds_ = nullptr;
  return ok_ && CPLGetLastErrorType() != CE_Failure;
}

int S57Cell::Primitive(OGRFeature& f, int rcnm) {
  // For example, a Point call on a fresh cell gives its node id 1 and then its feature id 2.
  const int rcid = next_++;
  f.SetField("RCNM", rcnm);
  f.SetField("RCID", rcid);
  f.SetField("RVER", 1);
  f.SetField("RUIN", 1);  // insert
  return rcid;
}

int S57Cell::Node(const char* layer, int rcnm, OGRGeometry* geometry) {
  OGRLayer* l = ds_->GetLayerByName(layer);
  OGRFeature f(l->GetLayerDefn());
  const int rcid = Primitive(f, rcnm);
  f.SetGeometryDirectly(geometry);
  // Once ok_ is false, the && skips every later CreateFeature call.
  ok_ = ok_ && l->CreateFeature(&f) == OGRERR_NONE;
  return rcid;
}

int S57Cell::Edge(int from, int to, const std::vector<LonLat>& inner) {
  OGRLayer* l = ds_->GetLayerByName("Edge");
  OGRFeature f(l->GetLayerDefn());
  const int rcid = Primitive(f, kEdge);
  // Begin and end node: TOPI 1 and 2.
  const int nodes[2] = {from, to};
  // Fields with suffix _0 name the begin node and _1 the end node.
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    f.SetField(("NAME_RCNM_" + n).c_str(), kConnectedNode);
    f.SetField(("NAME_RCID_" + n).c_str(), nodes[i]);
    f.SetField(("ORNT_" + n).c_str(), 255);
    f.SetField(("USAG_" + n).c_str(), 255);
    f.SetField(("TOPI_" + n).c_str(), i + 1);
    f.SetField(("MASK_" + n).c_str(), 255);
  }
  // Only the inner points go on the line; the end points are held by the connected nodes.
  auto* line = new OGRLineString;
  for (const auto& [lon, lat] : inner) line->addPoint(lon, lat);
  f.SetGeometryDirectly(line);
  ok_ = ok_ && l->CreateFeature(&f) == OGRERR_NONE;
  return rcid;
}

void S57Cell::Feature(const char* layer, int prim, int rcnm, int rcid,
                      const std::vector<std::pair<const char*, const char*>>& attributes, int usage) {
  OGRLayer* l = ds_->GetLayerByName(layer);
  if (!l) {
    ok_ = false;
    return;
  }
  OGRFeature f(l->GetLayerDefn());
  const int id = next_++;
  f.SetField("RCID", id);
  f.SetField("PRIM", prim);
  f.SetField("GRUP", 2);
  f.SetField("RVER", 1);
  f.SetField("AGEN", 550);
  f.SetField("FIDN", id);
  f.SetField("FIDS", 1);
  // Each feature points at exactly one primitive, with orientation 1 and mask 2.
  const int one[] = {rcnm}, ids[] = {rcid}, ornt[] = {1}, usag[] = {usage}, mask[] = {2};
  f.SetField("NAME_RCNM", 1, one);
  f.SetField("NAME_RCID", 1, ids);
  f.SetField("ORNT", 1, ornt);
  f.SetField("USAG", 1, usag);
  f.SetField("MASK", 1, mask);
  for (const auto& [name, value] : attributes) f.SetField(name, value);
  ok_ = ok_ && l->CreateFeature(&f) == OGRERR_NONE;
}

void S57Cell::Point(const char* layer, LonLat at, const std::vector<std::pair<const char*, const char*>>& attributes) {
  Feature(layer, 1, kIsolatedNode, Node("IsolatedNode", kIsolatedNode, new OGRPoint(at.first, at.second)), attributes,
          255);
}

void S57Cell::Soundings(const std::vector<std::tuple<double, double, double>>& soundings) {
  auto* points = new OGRMultiPoint;
  // The depth is carried as each point's z value.
  for (const auto& [lon, lat, depth] : soundings) points->addGeometryDirectly(new OGRPoint(lon, lat, depth));
  Feature("SOUNDG", 1, kIsolatedNode, Node("IsolatedNode", kIsolatedNode, points), {}, 255);
}

void S57Cell::Line(const char* layer, const std::vector<LonLat>& points,
                   const std::vector<std::pair<const char*, const char*>>& attributes) {
  const int from = Node("ConnectedNode", kConnectedNode, new OGRPoint(points.front().first, points.front().second));
  const int to = Node("ConnectedNode", kConnectedNode, new OGRPoint(points.back().first, points.back().second));
  // Needs at least two points: for [a, b, c] the nodes hold a and c, and the edge holds only b.
  const std::vector<LonLat> inner(points.begin() + 1, points.end() - 1);
  Feature(layer, 2, kEdge, Edge(from, to, inner), attributes, 255);
}

void S57Cell::Area(const char* layer, const std::vector<LonLat>& ring,
                   const std::vector<std::pair<const char*, const char*>>& attributes) {
  // One node is both begin and end of the edge; for the ring [a, b, c, a] the node holds a and the
  // edge holds b, c, a.
  const int node = Node("ConnectedNode", kConnectedNode, new OGRPoint(ring.front().first, ring.front().second));
  const std::vector<LonLat> inner(ring.begin() + 1, ring.end());
  Feature(layer, 3, kEdge, Edge(node, node, inner), attributes, 1);  // usage 1: exterior boundary
}

}  // namespace maptool
