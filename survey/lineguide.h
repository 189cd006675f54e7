// Steering along a planned line: how far off the line the vessel is and on
// which side, how much of the line is left, the course to steer back onto
// it, the vessel's speed and course over ground from its positions, and the
// share of a line a run covered. Plain computations in plane metres (X
// north, Y east) without the map or widgets; the recorder runs them on
// every position and the helmsman's window only shows what they give.
#pragma once

#include "planlines.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// A line as it is being run: from start to end.
struct TLineRun {
    TPlanePoint start;
    TPlanePoint end;
    double Length() const;
    // The direction of the run, degrees clockwise from grid north.
    double Azimuth() const;
};

struct TGuidance {
    // Metres from the line, positive while the vessel is to the right of it
    // (looking along the run), negative to the left.
    double crossTrack = 0;
    double along = 0;          // metres from the start, along the run
    double toEnd = 0;          // metres left to the end (negative: past it)
    double courseToSteer = 0;  // degrees from grid north (line of sight)
};

// The line-of-sight rule: steer for the point of the line this far ahead
// of the vessel's foot on it.
inline constexpr double kLookAhead = 50;

TGuidance Guide(const TLineRun& run, const TPlanePoint& at, double lookAhead = kLookAhead);

// Speed and course over ground from the positions of the last few seconds:
// from the oldest position within kWindow of the newest to the newest, once
// they lie at least kLeast apart in time (never from fewer than two
// positions a second apart). Times are seconds of the receiver's clock.
class TMotionFromPositions {
public:
    static constexpr double kWindow = 10;
    static constexpr double kLeast = 3;

    struct Motion {
        double speed;   // metres a second
        double course;  // degrees from grid north; NaN while the vessel lies still
    };

    void Add(double seconds, const TPlanePoint& at);
    std::optional<Motion> Estimate() const;
    void Reset() { recent_.clear(); }

private:
    struct Fix {
        double t;
        TPlanePoint at;
    };
    std::deque<Fix> recent_;
};

inline constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// How much of a line a run covered: the share of its length along which
// positions lay within the tolerance of it, in metres of the line between
// successive positions that were both within it (gaps of a missed second
// or two bridged, longer ones not).
class TLineCoverage {
public:
    TLineCoverage() = default;
    TLineCoverage(const TLineRun& line, double tolerance);

    void Add(double seconds, const TPlanePoint& at);
    // The share covered, 0 to 1.
    double Share() const;
    double Length() const { return length_; }

private:
    void Cover(double from, double to);

    TLineRun line_{};
    double tolerance_ = 0;
    double length_ = 0;
    // Covered stretches of the line in metres from its start, kept merged.
    std::vector<std::pair<double, double>> covered_;
    std::optional<std::pair<double, double>> last_;  // time and along of the last position within tolerance
};

// A line's ends crossed: the perpendicular through the start crossed
// heading along the line within `reach` metres of it (the run begins), and
// the one through the end (the run ends).
class TLineEnds {
public:
    enum class Event { None, Started, Ended };

    explicit TLineEnds(const TLineRun& line = {}, double reach = 0) : line_(line), reach_(reach) {}
    // The next position; says when it crossed the start going along the
    // line or the end.
    Event Add(const TPlanePoint& at);
    void Reset() { last_.reset(); }

private:
    TLineRun line_;
    double reach_;
    std::optional<double> last_;  // along of the previous position
};

// The display's texts (UTF-8): metres with one decimal ("3.0 м"), the way
// to steer («вправо», «влево», «на линии» within 5 cm), knots with one
// decimal ("5.0 уз"), degrees ("045°"), minutes and seconds ("2 мин 05 с").
std::string MetresText(double metres);
std::string SteerSideText(double crossTrack);
// Where the vessel is, looking along the run: «справа от галса», «слева от
// галса», «на галсе».
std::string BoatSideText(double crossTrack);
std::string KnotsText(double metresPerSecond);
std::string DegreesText3(double degrees);
std::string DurationText(double seconds);
