// Soundings as charts show them: at a scale, a sounding is drawn only where
// its figures overlap no shoaler sounding's, so that the shoalest depth of
// every place stays readable and none is written over another (a
// shoal-biased selection). The choice is made over the whole map at a
// scale, so that tiles, printer pages and the pieces of the screen drawn
// apart agree, and it follows the map's changes object by object: a new
// sounding moves only its neighbours in and out.
#pragma once

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine.h"

namespace gis {

struct Style;
struct StyleTable;

// The depth a text gives: a number, with a point or a comma; none for
// anything else.
std::optional<double> DepthOf(const std::string& text);

class SoundingChoice {
 public:
  // The choice among a site's soundings that `filter` admits (its key
  // range aside) at show scale `scale` of a document of base scale
  // `baseScale`, drawn in `styles`.
  SoundingChoice(const SelectContext& filter, int scale, int baseScale, std::shared_ptr<const StyleTable> styles);
  bool MadeFor(const SelectContext& filter, int scale, int baseScale, const StyleTable* styles) const;

  // Brings the choice up to the site's map: the objects changed since,
  // one by one, or everything anew when those are not known.
  void Follow(const Site& site);
  bool Shows(int32_t key) const;

  // Plane boxes of the figures of soundings that came or went since the
  // last call, into `boxes`, but for soundings stored since that are drawn
  // (a view draws a new object as it comes); false when the choice was made
  // anew (anything may have come or gone).
  bool TakeChanges(std::vector<PlaneBox>& boxes);

  // Grows `box` to take in whole the figures of the soundings shown that
  // it meets (and those the grown box meets); how many it took in.
  int Grow(PlaneBox& box) const;

  // The soundings chosen among, and the figures drawn (for tests and
  // benchmarks).
  std::size_t Candidates() const { return byKey_.size(); }
  std::size_t Chosen() const;

 private:
  struct Member {
    int32_t key = 0;
    double depth = 0;  // HUGE_VAL for a text that is no depth: last
    PlaneBox box;      // the figures with their clearance, plane metres
    bool shown = false;
    bool live = false;
    bool fresh = false;  // stored since the choice last followed the map
  };
  using Cell = std::pair<int64_t, int64_t>;
  struct CellHash {
    std::size_t operator()(const Cell& c) const { return std::hash<int64_t>()(c.first * 73856093 ^ c.second); }
  };

  void Build(const Site& site);
  // The member of an object the choice is made among; none for another.
  std::optional<Member> MemberOf(const VectorMap::View& v, int incode);
  PlaneBox BoxAbout(const Style& style, const QRectF& inkMm, const PlanePoint& at) const;
  bool Before(uint32_t a, uint32_t b) const;  // a shoaler (or as shoal, older) than b
  Cell CellOf(const PlaneBox& box) const;
  template <class F>
  void ForOverlapping(uint32_t i, F&& f) const;
  uint32_t Add(const Member& m);
  void Remove(uint32_t i, std::vector<uint32_t>& queue);
  // Settles the members in `queue` and whatever their change moves, shoalest
  // first: each is shown when no shown shoaler one overlaps it.
  void Settle(std::vector<uint32_t>& queue);
  void Changed(const Member& m);

  SelectContext filter_;
  int scale_, baseScale_;
  std::shared_ptr<const StyleTable> styles_;
  const VectorMap* map_ = nullptr;
  uint64_t revision_ = 0;
  double cellSize_ = 0;  // metres: no member's box is larger
  std::vector<Member> members_;
  std::vector<uint32_t> free_;
  std::unordered_map<int32_t, uint32_t> byKey_;
  std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells_;
  // Figures' outlines by style and text: a map has few distinct depths.
  std::unordered_map<std::string, QRectF> inkOf_;
  std::vector<PlaneBox> changes_;
  bool remade_ = true;
};

// The choices of one site, for the few ways it is drawn at once (the
// screen, a picture or a print, the plan sheet).
class SoundingChoices {
 public:
  SoundingChoice& For(const SelectContext& filter, int scale, int baseScale,
                      const std::shared_ptr<const StyleTable>& styles);

 private:
  std::vector<std::unique_ptr<SoundingChoice>> choices_;  // the latest used last
};

// The site's choice for a paint with this filter at this scale, up to date.
SoundingChoice& ChooseSoundings(Site& site, const SelectContext& filter, int scale, int baseScale);

}  // namespace gis
