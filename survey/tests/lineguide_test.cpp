// Steering along a line: cross-track, along-track, course to steer, motion
// from positions, coverage and the line's ends.
#include "lineguide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A point `along` metres down a run of azimuth `azimuth` from `start` and
// `right` metres to its right.
TPlanePoint At(const TPlanePoint& start, double azimuth, double along, double right)
{
    const double a = azimuth * std::numbers::pi / 180;
    return {start.x + along * std::cos(a) - right * std::sin(a), start.y + along * std::sin(a) + right * std::cos(a)};
}

TEST(LineGuide, OffsetsAlongAndCourseToSteerAtManyAzimuths)
{
    const TPlanePoint start{4771234.5, 22416789.25};
    for (double azimuth : {0.0, 45.0, 90.0, 181.5, 270.0, 333.3}) {
        const TLineRun run{start, At(start, azimuth, 800, 0)};
        EXPECT_NEAR(run.Azimuth(), azimuth, 1e-9);
        for (double right : {3.0, -4.0, 0.0, 120.0}) {
            for (double along : {-20.0, 0.0, 350.0, 800.0, 830.0}) {
                SCOPED_TRACE(testing::Message() << azimuth << " " << right << " " << along);
                const TGuidance g = Guide(run, At(start, azimuth, along, right));
                EXPECT_NEAR(g.crossTrack, right, 1e-6);
                EXPECT_NEAR(g.along, along, 1e-6);
                EXPECT_NEAR(g.toEnd, 800 - along, 1e-6);
                // The point 50 m ahead on the line, seen from the vessel.
                const double expect = azimuth - std::atan2(right, 50.0) * 180 / std::numbers::pi;
                EXPECT_NEAR(std::remainder(g.courseToSteer - expect, 360.0), 0, 1e-6);
            }
        }
    }
    // The way to steer is back toward the line.
    EXPECT_EQ(SteerSideText(3.0), "влево");
    EXPECT_EQ(SteerSideText(-4.0), "вправо");
    EXPECT_EQ(SteerSideText(0.04), "на линии");
}

TEST(LineGuide, MotionFromPositionsOfTheLastSeconds)
{
    TMotionFromPositions m;
    const TPlanePoint start{1000, 2000};
    const double speed = 5 * kMetresPerSecondPerKnot;  // 5 knots
    EXPECT_FALSE(m.Estimate());
    m.Add(100, start);
    EXPECT_FALSE(m.Estimate()) << "one position";
    m.Add(101, At(start, 60, speed, 0));
    EXPECT_FALSE(m.Estimate()) << "two positions a second apart: under 3 s";
    m.Add(102, At(start, 60, 2 * speed, 0));
    m.Add(103, At(start, 60, 3 * speed, 0));
    ASSERT_TRUE(m.Estimate());
    EXPECT_NEAR(m.Estimate()->speed, speed, 1e-9);
    EXPECT_NEAR(m.Estimate()->course, 60, 1e-9);
    // Over 10 s the oldest go; a turn shows within the window.
    const TPlanePoint turn = At(start, 60, 3 * speed, 0);
    for (int t = 4; t <= 30; ++t)
        m.Add(100 + t, At(turn, 150, (t - 3) * speed, 0));
    EXPECT_NEAR(m.Estimate()->speed, speed, 1e-9);
    EXPECT_NEAR(m.Estimate()->course, 150, 1e-9);
    // A receiver silent for a while: positions further apart than the
    // window give nothing until the window fills again.
    m.Add(160, At(start, 0, 0, 0));
    EXPECT_FALSE(m.Estimate());
    // A clock that went back starts over.
    m.Add(50, start);
    EXPECT_FALSE(m.Estimate());
    // At rest: a speed of 0 and no course.
    TMotionFromPositions rest;
    for (int t = 0; t < 5; ++t)
        rest.Add(t, start);
    ASSERT_TRUE(rest.Estimate());
    EXPECT_EQ(rest.Estimate()->speed, 0);
    EXPECT_TRUE(std::isnan(rest.Estimate()->course));
}

TEST(LineGuide, CoverageCountsWhatLayWithinTolerance)
{
    const TLineRun line{{0, 0}, {0, 100}};  // eastward, 100 m
    TLineCoverage c(line, 5);
    double t = 0;
    // 0..40 m on the line, 40..60 m 8 m off, 60..80 m 2 m off, then a gap
    // of 10 s, then 90..100 on the line.
    for (double y = 0; y <= 40; y += 2)
        c.Add(t++, {0, y});
    for (double y = 42; y < 60; y += 2)
        c.Add(t++, {-8, y});
    for (double y = 60; y <= 80; y += 2)
        c.Add(t++, {2, y});
    t += 10;
    for (double y = 90; y <= 100; y += 2)
        c.Add(t++, {0, y});
    EXPECT_NEAR(c.Share(), (40 + 20 + 10) / 100.0, 1e-9);
    // Back over the same stretch counts once; past the ends nothing more.
    for (double y = 100; y >= 0; y -= 2)
        c.Add(t++, {-1, y});
    for (double y = 0; y >= -50; y -= 2)
        c.Add(t++, {0, y});
    EXPECT_NEAR(c.Share(), 1.0, 1e-9);
}

TEST(LineGuide, EndsCrossedAlongTheLine)
{
    const TLineRun line{{0, 0}, {300, 0}};  // northward
    TLineEnds ends(line, 20);
    using E = TLineEnds::Event;
    EXPECT_EQ(ends.Add({-30, 3}), E::None);
    EXPECT_EQ(ends.Add({-1, 3}), E::None);
    EXPECT_EQ(ends.Add({1.5, 3}), E::Started);
    EXPECT_EQ(ends.Add({150, 3}), E::None);
    EXPECT_EQ(ends.Add({299.9, -4}), E::None);
    EXPECT_EQ(ends.Add({300.2, -4}), E::Ended);
    EXPECT_EQ(ends.Add({310, -4}), E::None);
    // Coming back the other way starts nothing; crossing the start far off
    // the line neither.
    TLineEnds back(line, 20);
    back.Add({310, 0});
    EXPECT_EQ(back.Add({250, 0}), E::None);
    EXPECT_EQ(back.Add({-10, 0}), E::None);
    TLineEnds wide(line, 20);
    wide.Add({-5, 60});
    EXPECT_EQ(wide.Add({5, 60}), E::None);
}

TEST(LineGuide, Texts)
{
    EXPECT_EQ(MetresText(3.04), "3.0 м");
    EXPECT_EQ(MetresText(123.46), "123.5 м");
    EXPECT_EQ(KnotsText(5 * kMetresPerSecondPerKnot), "5.0 уз");
    EXPECT_EQ(DegreesText3(5.4), "005°");
    EXPECT_EQ(DegreesText3(359.6), "000°");
    EXPECT_EQ(DegreesText3(-10), "350°");
    EXPECT_EQ(DurationText(125), "2 мин 05 с");
    EXPECT_EQ(DurationText(3725), "1 ч 02 мин");
    EXPECT_EQ(DurationText(-1), "—");
}

}  // namespace
