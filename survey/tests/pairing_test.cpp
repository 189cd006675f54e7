// Which depth goes with a position and where each depth lies on the track,
// on tables of arrival times.
#include "pairing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

TDepthReading Surface(double metres) { return {TDepthReading::Kind::BelowSurface, metres, {}}; }

// A track along X: the vessel at x = ms / 100 (10 m a second), and each
// receiver time the arrival time.
TPairingPosition At(int64_t ms) { return {ms, double(ms) / 100, 7500000, TUtcInstant(std::chrono::milliseconds(ms))}; }

}  // namespace

// Depths placed by time between the positions around them: at a position's
// very time there, never across more than 2 s between positions, never
// before the first or after the last; in the order they came.
TEST(DepthPairing, PlacesDepthsBetweenThePositionsAroundThem)
{
    // Positions at 1, 2, 4, 7, 8 s; each depth as it arrived among them.
    struct Event {
        int64_t ms;
        std::optional<double> depth;  // a depth sentence, or a position
    };
    const Event events[] = {
        {500, 9.0},    // before the first position
        {1000, {}},
        {1000, 4.0},   // at the position just before it
        {1500, 4.5},
        {2000, {}},
        {3000, 5.0},   // half way from 2 to 4
        {4000, {}},
        {4001, 6.0},   // in the gap from 4 to 7
        {6999, 6.1},
        {7000, {}},
        {7250, 7.25},
        {8000, {}},
        {8001, 8.0},   // after the last
    };
    TDepthPairing pairing;
    std::vector<TPlacedDepth> placed;
    for (const Event& e : events) {
        if (e.depth) {
            pairing.Depth(e.ms, Surface(*e.depth));
            continue;
        }
        for (const TPlacedDepth& d : pairing.Position(At(e.ms)).placed)
            placed.push_back(d);
    }
    const struct {
        double depth, x;
    } expected[] = {{4.0, 10}, {4.5, 15}, {5.0, 30}, {7.25, 72.5}};
    ASSERT_EQ(placed.size(), std::size(expected));
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(placed[i].depth.depth, expected[i].depth);
        EXPECT_DOUBLE_EQ(placed[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(placed[i].y, 7500000);
        // The receiver's time there, interpolated as the place is.
        ASSERT_TRUE(placed[i].utc);
        EXPECT_EQ(placed[i].utc->time_since_epoch().count(), std::llround(expected[i].x * 100));
    }
    EXPECT_EQ(pairing.BeforeFirst(), 1);
    EXPECT_EQ(pairing.InGap(), 2);
    EXPECT_EQ(pairing.Waiting(), 1u);
    // At the end: a depth that came with the last position, after it, lies
    // there; one measured later still waits for a position.
    pairing.Depth(8000, Surface(8.5));
    const auto atEnd = pairing.PlaceWaiting();
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_DOUBLE_EQ(atEnd[0].depth.depth, 8.5);
    EXPECT_DOUBLE_EQ(atEnd[0].x, 80);
    EXPECT_EQ(pairing.Waiting(), 1u);
}

// The depth of a position: the newest measured at most 1.5 s before it
// came; none after a sentence without a depth, however recent a depth before
// it; the sounder's latency moves the moment the depth was measured.
TEST(DepthPairing, TheDepthOfAPosition)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::optional<double>>> depths;  // arrival ms, depth or none
        int64_t latency;
        std::optional<double> expected;  // at a position arriving at 10 000 ms
    } cases[] = {
        {"just before", {{9900, 3.0}}, 0, 3.0},
        {"1.5 s before", {{8500, 3.0}}, 0, 3.0},
        {"older", {{8499, 3.0}}, 0, std::nullopt},
        {"the newest of several", {{9000, 3.0}, {9500, 3.5}}, 0, 3.5},
        {"bottom lost since", {{9000, 3.0}, {9500, std::nullopt}}, 0, std::nullopt},
        {"bottom found again", {{9000, std::nullopt}, {9500, 3.5}}, 0, 3.5},
        {"came after the position", {{10001, 3.0}}, 0, std::nullopt},
        {"a late sounder's depth is older", {{9800, 3.0}}, 1900, std::nullopt},
        {"a late sounder's depth within", {{9800, 3.0}}, 1000, 3.0},
        {"none at all", {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDepthPairing pairing(0.4, c.latency);
        pairing.Position(At(5000));
        for (const auto& [ms, depth] : c.depths)
            pairing.Depth(ms, depth ? std::optional(TDepthReading{TDepthReading::Kind::BelowTransducer, *depth, {}})
                                    : std::nullopt);
        const auto at = pairing.Position(At(10000));
        ASSERT_EQ(at.depth.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(at.depth->depth, *c.expected + 0.4);  // the draft added below the transducer
            EXPECT_EQ(at.depth->draft, 0.4);
        }
    }
}

// Depths of a sounder heard while the receiver is silent are counted once no
// position can be found around them, rather than held.
TEST(DepthPairing, DepthsDuringASilentReceiverAreCountedNotHeld)
{
    TDepthPairing pairing;
    pairing.Position(At(1000));
    for (int64_t ms = 1200; ms < 60000; ms += 200)
        pairing.Depth(ms, Surface(5));
    EXPECT_LT(pairing.Waiting(), 20u);
    EXPECT_GT(pairing.InGap(), 250);
    const auto at = pairing.Position(At(60000));
    EXPECT_TRUE(at.placed.empty());
    EXPECT_EQ(pairing.Waiting(), 0u);
}

TEST(SoundingSpacing, KeepsOneEverySpacingFromTheLastKept)
{
    TSoundingSpacing spacing(30);
    std::vector<double> kept;
    for (double x = 0; x <= 100; x += 7)
        if (spacing.Take(x, 0))
            kept.push_back(x);
    EXPECT_EQ(kept, (std::vector<double>{0, 35, 70}));
}
