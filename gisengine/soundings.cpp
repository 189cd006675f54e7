/*
 * Thins soundings: among the objects a site draws with a thinned sounding style, one is shown only
 * when no shoaler shown sounding's figure box overlaps it. Build gathers every such box in plane
 * metres, indexes the boxes in a grid whose cells are no smaller than any box, and decides
 * shoalest first. Follow then applies the map's changed keys by removing and re-adding only those
 * soundings and resettling their deeper neighbours. Changed boxes collect for TakeChanges, which
 * instead asks for a full redraw after a rebuild. SoundingChoices keeps a few choices per site
 * with the most recently used last, and ChooseSoundings brings the requested one up to date.
 */
#include "soundings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <queue>

#include "paint.h"
#include "visibility.h"

namespace gis {

namespace {

// Clear paper between two soundings' figures, besides their haloes:
// millimetres of the picture on each side.
constexpr double kClearanceMm = 0.15;
// Changes told one by one at most; more, and everything is drawn anew.
constexpr std::size_t kMaxChanges = 256;
// Choices kept per site (the screen, a picture or print, the sheet).
constexpr std::size_t kMaxChoices = 4;
// Everywhere an object of a map can lie.
constexpr PlaneBox kEverywhere{-1e15, -1e15, 1e15, 1e15};

// The comparisons are strict, so boxes that only touch do not overlap.
bool Overlap(const PlaneBox& a, const PlaneBox& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

}  // namespace

std::optional<double> DepthOf(const std::string& text) {
  std::string number = text;
  // A decimal comma reads as a point, so "12,5" gives 12.5; empty, partly numeric or infinite
  // texts give no depth.
  std::replace(number.begin(), number.end(), ',', '.');
  double value = 0;
  const char* end = number.data() + number.size();
  const auto read = std::from_chars(number.data(), end, value);
  if (number.empty() || read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

SoundingChoice::SoundingChoice(const SelectContext& filter, int scale, int baseScale,
                               std::shared_ptr<const StyleTable> styles)
    : filter_(filter), scale_(scale), baseScale_(baseScale), styles_(std::move(styles)) {
  // Dropping the key range makes the choice cover the whole map, which matches SameFilter ignoring
  // keys.
  filter_.keyFirst = filter_.keyLast = 0;
}

bool SoundingChoice::MadeFor(const SelectContext& filter, int scale, int baseScale, const StyleTable* styles) const {
  // Styles match by table identity, so a remade table gets a new choice even when its contents are
  // equal.
  return scale == scale_ && baseScale == baseScale_ && styles == styles_.get() && filter.SameFilter(filter_);
}

bool SoundingChoice::Shows(int32_t key) const {
  const auto it = byKey_.find(key);
  return it != byKey_.end() && members_[it->second].shown;
}

std::size_t SoundingChoice::Chosen() const {
  return static_cast<std::size_t>(
      std::count_if(members_.begin(), members_.end(), [](const Member& m) { return m.live && m.shown; }));
}

bool SoundingChoice::TakeChanges(std::vector<PlaneBox>& boxes) {
  // After a rebuild, or once too many changes have piled up, no boxes are given and false tells
  // the caller to redraw everything; in either case the record starts afresh.
  const bool told = !remade_;
  if (told) boxes.insert(boxes.end(), changes_.begin(), changes_.end());
  changes_.clear();
  remade_ = false;
  return told;
}

// Widens the box by every shown sounding that overlaps it, and repeats while it keeps growing
// because a larger box reaches further cells; returns how many soundings joined. The loop runs
// only once cells have a positive size.
int SoundingChoice::Grow(PlaneBox& box) const {
  std::vector<bool> taken;
  int count = 0;
  for (bool grew = true; grew && cellSize_ > 0;) {
    grew = false;
    // Cells whose members' centres lie within a cell of the box.
    const Cell low = CellOf({box.x1, box.y1, box.x1, box.y1}), high = CellOf({box.x2, box.y2, box.x2, box.y2});
    for (int64_t cx = low.first - 1; cx <= high.first + 1; ++cx)
      for (int64_t cy = low.second - 1; cy <= high.second + 1; ++cy) {
        const auto cell = cells_.find({cx, cy});
        if (cell == cells_.end()) continue;
        for (uint32_t i : cell->second) {
          const Member& m = members_[i];
          if (!m.shown || !Overlap(box, m.box)) continue;
          if (taken.size() <= i) taken.resize(members_.size());
          if (taken[i]) continue;
          taken[i] = true;
          ++count;
          const PlaneBox grown{std::min(box.x1, m.box.x1), std::min(box.y1, m.box.y1), std::max(box.x2, m.box.x2),
                               std::max(box.y2, m.box.y2)};
          grew = grew || grown.x1 < box.x1 || grown.y1 < box.y1 || grown.x2 > box.x2 || grown.y2 > box.y2;
          box = grown;
        }
      }
  }
  return count;
}

void SoundingChoice::Changed(const Member& m) {
  if (remade_) return;
  // Past 256 boxes the list is dropped and a full redraw is asked for instead.
  if (changes_.size() >= kMaxChanges) {
    changes_.clear();
    remade_ = true;
    return;
  }
  changes_.push_back(m.box);
}

std::optional<SoundingChoice::Member> SoundingChoice::MemberOf(const VectorMap::View& v, int incode) {
  const Style& style = styles_->Of(incode, v);
  // Only thinned soundings that have a label semantic and at least one point take part.
  if (style.symbol != Symbol::Sounding || !style.thin || !style.label || !v.semantics || v.count == 0)
    return std::nullopt;
  const auto value = v.semantics->find(style.label);
  if (value == v.semantics->end() || value->second.empty()) return std::nullopt;
  // Ink depends only on the style and the written value, so it is cached by the style's address,
  // which stays stable while styles_ holds the table, together with the value text.
  std::string inkKey = std::to_string(reinterpret_cast<std::uintptr_t>(&style)) + '|' + value->second;
  auto ink = inkOf_.find(inkKey);
  if (ink == inkOf_.end()) ink = inkOf_.emplace(std::move(inkKey), SoundingInk(style, value->second)).first;
  Member m;
  m.key = v.key;
  // An unreadable depth counts as the deepest, so it yields to every readable one.
  m.depth = DepthOf(value->second).value_or(HUGE_VAL);
  m.box = BoxAbout(style, ink->second, v.points[0]);
  m.live = true;
  return m;
}

PlaneBox SoundingChoice::BoxAbout(const Style& style, const QRectF& ink, const PlanePoint& at) const {
  // The figures' outline about the point in millimetres of the picture (x
  // right, y down), in plane metres at this scale (x north, y east), with
  // the clearance around.
  const double metres = SizeFactor(style, scale_, baseScale_) * scale_ / 1000.0;
  const double clear = (style.halo + kClearanceMm) * metres;
  // Picture y runs down while plane x runs north, so the ink's bottom gives the south edge: with
  // ink top -3 mm and bottom 0 mm at 50 m per mm, x spans at.x to at.x + 150 m before clearance.
  return {at.x - ink.bottom() * metres - clear, at.y + ink.left() * metres - clear, at.x - ink.top() * metres + clear,
          at.y + ink.right() * metres + clear};
}

bool SoundingChoice::Before(uint32_t a, uint32_t b) const {
  const Member& x = members_[a];
  const Member& y = members_[b];
  // Equal depths are ordered by key, so the order is total and does not depend on reading order.
  return x.depth != y.depth ? x.depth < y.depth : x.key < y.key;
}

SoundingChoice::Cell SoundingChoice::CellOf(const PlaneBox& box) const {
  return {static_cast<int64_t>(std::floor((box.x1 + box.x2) / 2 / cellSize_)),
          static_cast<int64_t>(std::floor((box.y1 + box.y2) / 2 / cellSize_))};
}

// No box is larger than a cell: two that overlap have their centres in
// neighbouring cells.
template <class F>
void SoundingChoice::ForOverlapping(uint32_t i, F&& f) const {
  const Member& m = members_[i];
  const Cell c = CellOf(m.box);
  for (int64_t dx = -1; dx <= 1; ++dx)
    for (int64_t dy = -1; dy <= 1; ++dy) {
      const auto cell = cells_.find({c.first + dx, c.second + dy});
      if (cell == cells_.end()) continue;
      for (uint32_t j : cell->second)
        if (j != i && Overlap(m.box, members_[j].box)) f(j);
    }
}

uint32_t SoundingChoice::Add(const Member& m) {
  uint32_t i;
  // Freed slots are reused, so no index held in cells_ or byKey_ ever shifts.
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
    members_[i] = m;
  } else {
    i = static_cast<uint32_t>(members_.size());
    members_.push_back(m);
  }
  byKey_[m.key] = i;
  cells_[CellOf(m.box)].push_back(i);
  return i;
}

void SoundingChoice::Remove(uint32_t i, std::vector<uint32_t>& queue) {
  Member& m = members_[i];
  // A hidden sounding held nothing back, so only a shown one's removal is told and wakes deeper
  // neighbours.
  if (m.shown) {
    Changed(m);
    // What it held back may come.
    ForOverlapping(i, [&](uint32_t j) {
      if (Before(i, j)) queue.push_back(j);
    });
  }
  auto cell = cells_.find(CellOf(m.box));
  std::erase(cell->second, i);
  if (cell->second.empty()) cells_.erase(cell);
  byKey_.erase(m.key);
  // The reset slot is no longer live, so Settle skips any queued index that still points to it.
  m = Member{};
  free_.push_back(i);
}

void SoundingChoice::Settle(std::vector<uint32_t>& queue) {
  // A change moves only deeper soundings: taken shoalest first, each is
  // settled once everything shoaler that could hold it back is.
  auto later = [this](uint32_t a, uint32_t b) { return Before(b, a); };
  // The comparator is reversed so that the top of the queue is the shoalest waiting sounding.
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(later)> waiting(later, std::move(queue));
  queue.clear();
  while (!waiting.empty()) {
    const uint32_t i = waiting.top();
    waiting.pop();
    while (!waiting.empty() && waiting.top() == i) waiting.pop();
    Member& m = members_[i];
    if (!m.live) continue;
    bool free = true;
    // Shoaler neighbours are already final here because they leave the queue first.
    ForOverlapping(i, [&](uint32_t j) { free = free && !(members_[j].shown && Before(j, i)); });
    // If nothing changed, its deeper neighbours need not be revisited.
    if (free == m.shown) continue;
    m.shown = free;
    // A sounding just stored that is shown is drawn as a new object is;
    // every other change is told.
    if (!m.fresh) Changed(m);
    ForOverlapping(i, [&](uint32_t j) {
      if (Before(i, j)) waiting.push(j);
    });
  }
}

void SoundingChoice::Build(const Site& site) {
  members_.clear();
  free_.clear();
  byKey_.clear();
  cells_.clear();
  changes_.clear();
  // A rebuild cannot be told as individual changes, so the next TakeChanges asks for a full
  // redraw.
  remade_ = true;
  map_ = site.map.get();
  revision_ = map_ ? map_->Revision() : 0;
  if (!map_) return;
  VisitDrawn(site, filter_, kEverywhere, scale_, [&](const VectorMap::View& v, int incode) {
    if (std::optional<Member> m = MemberOf(v, incode)) members_.push_back(*m);
  });
  // Cells as large as the largest figures, or those of a depth of hundreds
  // of metres, so that soundings to come seldom need larger ones.
  cellSize_ = 1e-6;
  auto take = [this](const PlaneBox& b) { cellSize_ = std::max({cellSize_, b.x2 - b.x1, b.y2 - b.y1}); };
  for (const Member& m : members_) take(m.box);
  for (const Style& style : styles_->byIncode)
    if (style.symbol == Symbol::Sounding && style.thin) take(BoxAbout(style, SoundingInk(style, "888.8"), {}));
  std::vector<uint32_t> order(members_.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    byKey_[members_[i].key] = i;
    cells_[CellOf(members_[i].box)].push_back(i);
  }
  // Shoalest first: each is shown when no shoaler one shown overlaps it.
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return Before(a, b); });
  for (uint32_t i : order) {
    bool free = true;
    ForOverlapping(i, [&](uint32_t j) { free = free && !members_[j].shown; });
    members_[i].shown = free;
  }
}

void SoundingChoice::Follow(const Site& site) {
  std::vector<int32_t> keys;
  // A different or missing map, or changes the map cannot list since the stored revision, lead to
  // a rebuild.
  if (site.map.get() != map_ || !map_ || !map_->ChangedSince(revision_, keys)) {
    Build(site);
    return;
  }
  revision_ = map_->Revision();
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<uint32_t> queue;
  // Every old entry is removed before any comes back, so a changed sounding's former box holds
  // nothing back.
  for (int32_t key : keys)
    if (const auto it = byKey_.find(key); it != byKey_.end()) Remove(it->second, queue);
  SelectContext one = filter_;
  std::vector<uint32_t> fresh;
  for (int32_t key : keys) {
    one.keyFirst = one.keyLast = key;
    std::optional<Member> found;
    // Each key is read alone through the same filter; a deleted or no longer admitted object
    // yields nothing and stays removed.
    VisitDrawn(site, one, kEverywhere, scale_, [&](const VectorMap::View& v, int incode) { found = MemberOf(v, incode); });
    if (!found) continue;
    // A box larger than a cell would break ForOverlapping's neighbouring-cell rule.
    if (found->box.x2 - found->box.x1 > cellSize_ || found->box.y2 - found->box.y1 > cellSize_) {
      Build(site);  // larger figures than any before: cells of their size
      return;
    }
    found->fresh = true;
    fresh.push_back(Add(*found));
    queue.push_back(fresh.back());
  }
  Settle(queue);
  // The fresh flag lasts only this round, so later changes to these soundings are told.
  for (uint32_t i : fresh) members_[i].fresh = false;
}

SoundingChoice& SoundingChoices::For(const SelectContext& filter, int scale, int baseScale,
                                     const std::shared_ptr<const StyleTable>& styles) {
  for (auto it = choices_.begin(); it != choices_.end(); ++it)
    if ((*it)->MadeFor(filter, scale, baseScale, styles.get())) {
      // The hit moves to the back, which holds the most recently used choice; the front is evicted
      // first.
      std::rotate(it, it + 1, choices_.end());
      return *choices_.back();
    }
  if (choices_.size() >= kMaxChoices) choices_.erase(choices_.begin());
  choices_.push_back(std::make_unique<SoundingChoice>(filter, scale, baseScale, styles));
  return *choices_.back();
}

SoundingChoice& ChooseSoundings(Site& site, const SelectContext& filter, int scale, int baseScale) {
  // Styles and the cache are made on first use, and Follow brings the choice up to date with the
  // map before it is returned.
  if (!site.styles) site.styles = StyleTable::Make(site.rsc.get());
  if (!site.soundings) site.soundings = std::make_shared<SoundingChoices>();
  SoundingChoice& choice = site.soundings->For(filter, scale, baseScale, site.styles);
  choice.Follow(site);
  return choice;
}

}  // namespace gis
