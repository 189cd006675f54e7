#include "pairing.h"

#include <cmath>
#include <cstdlib>

namespace {

// How long a position stays on hand for depths measured before it: the gap
// a depth may be placed across, and the sounder's latency either way.
int64_t TrackWindow(int64_t latencyMs) { return 2 * TDepthPairing::kMaxGapMs + std::llabs(latencyMs); }

}  // namespace

void TDepthPairing::Depth(int64_t arrivalMs, const std::optional<TDepthReading>& reading)
{
    const DepthEvent event{arrivalMs - latencyMs_, reading};
    recent_.push_back(event);
    if (recent_.size() > kRecentDepths)
        recent_.pop_front();
    // Depths no position can be found around any more are counted now
    // rather than held while the receiver is silent.
    std::erase_if(waiting_, [&](const DepthEvent& d) {
        const int64_t since = track_.empty() ? d.ms : track_.back().ms;
        if (event.ms - since <= kMaxGapMs + std::llabs(latencyMs_))
            return false;
        ++(track_.empty() ? beforeFirst_ : inGap_);
        return true;
    });
    if (reading)
        waiting_.push_back(event);
}

std::optional<TSurfaceDepth> TDepthPairing::DepthAt(int64_t ms) const
{
    for (auto e = recent_.rbegin(); e != recent_.rend(); ++e) {
        if (e->ms > ms)
            continue;  // measured after the position (a negative latency)
        if (!e->reading || ms - e->ms > kFreshMs)
            return std::nullopt;  // the bottom lost since, or too old
        return DepthBelowSurface(*e->reading, draft_);
    }
    return std::nullopt;
}

TDepthPairing::AtPosition TDepthPairing::Position(const TPairingPosition& position)
{
    AtPosition at;
    at.depth = DepthAt(position.ms);
    // A clock set back breaks the track: what came before is no neighbour.
    if (!track_.empty() && position.ms < track_.back().ms)
        track_.clear();
    track_.push_back(position);
    while (track_.size() > 2 && track_[1].ms < position.ms - TrackWindow(latencyMs_))
        track_.pop_front();
    // Older depths cannot go with a later position once a newer one could.
    while (recent_.size() > 1 && recent_[1].ms <= position.ms)
        recent_.pop_front();

    std::vector<DepthEvent> later;
    for (const DepthEvent& d : waiting_) {
        if (d.ms <= position.ms)
            Place(d, at.placed);
        else
            later.push_back(d);
    }
    waiting_ = std::move(later);
    return at;
}

std::vector<TPlacedDepth> TDepthPairing::PlaceWaiting()
{
    std::vector<TPlacedDepth> placed;
    if (track_.empty())
        return placed;
    std::erase_if(waiting_, [&](const DepthEvent& d) {
        if (d.ms > track_.back().ms)
            return false;
        Place(d, placed);
        return true;
    });
    return placed;
}

void TDepthPairing::Place(const DepthEvent& depth, std::vector<TPlacedDepth>& placed)
{
    // The last position at or before the depth's time, and the one after it.
    auto b = track_.end();
    while (b != track_.begin() && std::prev(b)->ms > depth.ms)
        --b;
    if (b == track_.begin()) {
        ++beforeFirst_;
        return;
    }
    const TPairingPosition& p = *std::prev(b);
    const TPairingPosition& q = b == track_.end() || p.ms == depth.ms ? p : *b;
    if (q.ms - p.ms > kMaxGapMs) {
        ++inGap_;
        return;
    }
    const double f = q.ms == p.ms ? 0.0 : double(depth.ms - p.ms) / double(q.ms - p.ms);
    TPlacedDepth out;
    out.x = p.x + f * (q.x - p.x);
    out.y = p.y + f * (q.y - p.y);
    out.depth = DepthBelowSurface(*depth.reading, draft_);
    out.ms = depth.ms;
    if (p.utc && q.utc)
        out.utc = *p.utc + std::chrono::milliseconds(std::llround(f * double((*q.utc - *p.utc).count())));
    placed.push_back(out);
}

bool TSoundingSpacing::Take(double x, double y)
{
    if (last_ && std::hypot(x - last_->first, y - last_->second) < spacing_)
        return false;
    last_ = {x, y};
    return true;
}
