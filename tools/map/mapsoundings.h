// lotvel-map soundings: soundings rebuilt from raw records. Each depth is
// placed at the position interpolated linearly, in plane coordinates,
// between the two positions received around it (its receive time less the
// sounder's latency); never across a gap between positions of more than
// two seconds, never beyond the first or the last position.
#pragma once

#include <cstdint>
#include <vector>

namespace mapcli {

struct TimedPosition {
  int64_t ms;   // receive time, milliseconds since the epoch
  double x, y;  // plane metres, X north, Y east
};

// Where a depth received at `ms` lies, or why it does not.
struct DepthPlace {
  enum class Kind { Placed, BeforeFirst, AfterLast, Gap };
  Kind kind = Kind::Placed;
  double x = 0, y = 0;
};

// Positions between which no depth is placed.
constexpr int64_t kMaxPositionGapMs = 2000;

// `positions` sorted by time. A depth at a position's very time lies there.
DepthPlace PlaceDepth(const std::vector<TimedPosition>& positions, int64_t ms);

}  // namespace mapcli
