// Positions and depths by the time they arrived: which depth goes with a
// position, and where each depth lies on the track. The survey's recording
// and the rebuild from a raw record (lotvel-map soundings) feed one pairing
// the same events in the same order (the raw record holds them in the order
// they were read, each with its arrival time), so both write the same
// depths and soundings.
//
// Times are milliseconds since the epoch of the computer's clock at arrival,
// as the raw record's tag blocks hold them. A depth was measured its
// sounder's latency before it arrived.
//
// - The depth of a position is the newest depth received that was measured
//   at most kFreshMs before the position arrived; a depth sentence without
//   a depth (bottom lost) received since then leaves the position without one.
// - A depth is placed on the track by its measured time, interpolated
//   linearly in plane coordinates between the positions around it: never
//   across a gap of more than kMaxGapMs between positions, never before the
//   first position or after the last one. Its receiver time is interpolated
//   the same way.
#pragma once

#include "depth.h"
#include "utctime.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// A position received: when it arrived, where it lies on the map's plane
// and the receiver's time of it, when known.
struct TPairingPosition {
    int64_t ms = 0;
    double x = 0, y = 0;
    std::optional<TUtcInstant> utc;
};

// A depth placed on the track.
struct TPlacedDepth {
    double x = 0, y = 0;
    TSurfaceDepth depth;
    int64_t ms = 0;                  // when it was measured
    std::optional<TUtcInstant> utc;  // the receiver's time there
};

class TDepthPairing {
public:
    // A depth goes with a position when it was measured at most this long
    // before the position came.
    static constexpr int64_t kFreshMs = 1500;
    // Positions further apart than this place no depth between them.
    static constexpr int64_t kMaxGapMs = 2000;

    // draft: added to depths below the transducer (DepthBelowSurface).
    // latencyMs: how long before its arrival the sounder measured a depth.
    explicit TDepthPairing(double draft = 0, int64_t latencyMs = 0) : draft_(draft), latencyMs_(latencyMs) {}

    void SetDraft(double draft) { draft_ = draft; }
    double Draft() const { return draft_; }

    // A depth sentence arrived: its depth, or none (an empty, doubtful or
    // absurd depth: the sounder lost the bottom).
    void Depth(int64_t arrivalMs, const std::optional<TDepthReading>& reading);

    // A position arrived: the depth that goes with it, and the depths placed
    // on the track now that it is known, oldest first.
    struct AtPosition {
        std::optional<TSurfaceDepth> depth;
        std::vector<TPlacedDepth> placed;
    };
    AtPosition Position(const TPairingPosition& position);

    // Places what waits and was measured by the last position's time (a
    // depth that came with the last position, after it): at the record's
    // end or when a run ends, with no position after it to wait for.
    std::vector<TPlacedDepth> PlaceWaiting();
    // The depths that wait for a position after them.
    size_t Waiting() const { return waiting_.size(); }

    // Depths that could not be placed, by why.
    long long BeforeFirst() const { return beforeFirst_; }
    long long InGap() const { return inGap_; }

private:
    struct DepthEvent {
        int64_t ms;  // measured
        std::optional<TDepthReading> reading;
    };
    // Depths kept for the depth of the next position: far more than come
    // within kFreshMs from any sounder.
    static constexpr size_t kRecentDepths = 256;
    std::optional<TSurfaceDepth> DepthAt(int64_t ms) const;
    void Place(const DepthEvent& depth, std::vector<TPlacedDepth>& placed);

    double draft_;
    int64_t latencyMs_;
    std::deque<TPairingPosition> track_;  // the positions of the last seconds, in order
    std::deque<DepthEvent> recent_;       // the depths of the last seconds, as received
    std::vector<DepthEvent> waiting_;     // depths measured after the last position
    long long beforeFirst_ = 0;
    long long inGap_ = 0;
};

// Soundings along a track are kept apart: one at most every `spacing`
// metres, measured from the last one kept.
class TSoundingSpacing {
public:
    explicit TSoundingSpacing(double spacing) : spacing_(spacing) {}
    // Whether a sounding at (x, y) is kept (and then the last one).
    bool Take(double x, double y);
    void Reset() { last_.reset(); }

private:
    double spacing_;
    std::optional<std::pair<double, double>> last_;
};
