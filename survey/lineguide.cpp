/*
 * Computes steering geometry for a planned line in plane metres, with X north and Y east. Guide
 * projects a position onto a run to give the along-track distance, the signed cross-track offset,
 * the distance left and a line-of-sight course. TLineCoverage and TLineEnds pass each position
 * through Guide: the first merges stretches covered within the tolerance, and the second detects
 * start and end crossings from the previous along value. TMotionFromPositions keeps a time window
 * of fixes and derives speed and course from the oldest and newest. The text functions format the
 * values for display.
 */
#include "lineguide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

// With X north and Y east, atan2(dy, dx) is already clockwise from north; negatives are wrapped
// into 0 to 360. Due east (0, 1) gives 90, and due west (0, -1) gives -90, which becomes 270.
double Bearing(double dx, double dy)
{
    const double a = std::atan2(dy, dx) * kDegrees;
    return a < 0 ? a + 360 : a;
}

// Two positions further apart in time than this are not one sweep of the
// line: the stretch between them is not counted as covered.
constexpr double kLongestGap = 2.5;

}  // namespace

double TLineRun::Length() const { return std::hypot(end.x - start.x, end.y - start.y); }

double TLineRun::Azimuth() const { return Bearing(end.x - start.x, end.y - start.y); }

TGuidance Guide(const TLineRun& run, const TPlanePoint& at, double lookAhead)
{
    const double length = run.Length();
    TGuidance g;
    // A zero-length or NaN-length run yields all-zero guidance.
    if (!(length > 0))
        return g;
    const double dx = (run.end.x - run.start.x) / length, dy = (run.end.y - run.start.y) / length;
    const double px = at.x - run.start.x, py = at.y - run.start.y;
    g.along = px * dx + py * dy;
    // The right of a direction (dx, dy) with X north and Y east is (-dy, dx).
    g.crossTrack = -px * dy + py * dx;
    g.toEnd = length - g.along;
    // The aim point is lookAhead metres beyond the vessel's foot on the line and is not stopped at
    // the end. On a run due north with the vessel 10 m right and lookAhead 50, the course is
    // Bearing(50, -10) = 348.7°.
    const double ahead = g.along + lookAhead;
    const double tx = run.start.x + ahead * dx, ty = run.start.y + ahead * dy;
    g.courseToSteer = Bearing(tx - at.x, ty - at.y);
    return g;
}

void TMotionFromPositions::Add(double seconds, const TPlanePoint& at)
{
    // A clock that went back (another receiver, a replay started over) is a
    // new start.
    if (!recent_.empty() && seconds <= recent_.back().t)
        recent_.clear();
    recent_.push_back({seconds, at});
    // The oldest fixes are dropped while the span exceeds kWindow, but two are always kept: with
    // fixes at 0, 5 and 11 s, the one at 0 goes.
    while (recent_.size() > 2 && recent_.back().t - recent_.front().t > kWindow)
        recent_.pop_front();
}

std::optional<TMotionFromPositions::Motion> TMotionFromPositions::Estimate() const
{
    if (recent_.size() < 2)
        return std::nullopt;
    const Fix& a = recent_.front();
    const Fix& b = recent_.back();
    const double dt = b.t - a.t;
    // Two remaining fixes can still lie more than kWindow apart, so the span is checked again
    // here.
    if (dt < kLeast || dt > kWindow)
        return std::nullopt;
    const double dx = b.at.x - a.at.x, dy = b.at.y - a.at.y;
    const double run = std::hypot(dx, dy);
    // Under a metre over the window the direction is noise.
    return Motion{run / dt, run >= 1 ? Bearing(dx, dy) : std::numeric_limits<double>::quiet_NaN()};
}

TLineCoverage::TLineCoverage(const TLineRun& line, double tolerance)
    : line_(line), tolerance_(tolerance), length_(line.Length())
{
}

void TLineCoverage::Add(double seconds, const TPlanePoint& at)
{
    if (!(length_ > 0))
        return;
    const TGuidance g = Guide(line_, at);
    // A position outside the tolerance breaks the chain, so the next one inside starts a new
    // stretch instead of bridging across.
    if (std::abs(g.crossTrack) > tolerance_) {
        last_.reset();
        return;
    }
    const double along = std::clamp(g.along, 0.0, length_);
    // min and max let a run against the line's direction count too; a repeated or older time, or a
    // gap over kLongestGap, covers nothing.
    if (last_ && seconds > last_->first && seconds - last_->first <= kLongestGap)
        Cover(std::min(last_->second, along), std::max(last_->second, along));
    last_ = {seconds, along};
}

void TLineCoverage::Cover(double from, double to)
{
    // Spans are sorted and swept, joining any that touch or overlap: (0,10), (5,20) and (25,30)
    // become (0,20) and (25,30).
    if (!(to > from))
        return;
    covered_.emplace_back(from, to);
    std::sort(covered_.begin(), covered_.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : covered_) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    covered_ = std::move(merged);
}

double TLineCoverage::Share() const
{
    if (!(length_ > 0))
        return 0;
    double sum = 0;
    for (const auto& [from, to] : covered_)
        sum += to - from;
    return std::clamp(sum / length_, 0.0, 1.0);
}

TLineEnds::Event TLineEnds::Add(const TPlanePoint& at)
{
    const TGuidance g = Guide(line_, at);
    const double along = g.along;
    const double length = line_.Length();
    Event event = Event::None;
    if (last_) {
        // Started needs the previous position before the start and the new one on the line within
        // reach. Ended needs only a crossing of the end. The first position after construction or
        // Reset only records its along value.
        if (*last_ < 0 && along >= 0 && along < length && std::abs(g.crossTrack) <= reach_)
            event = Event::Started;
        else if (*last_ < length && along >= length)
            event = Event::Ended;
    }
    last_ = along;
    return event;
}

std::string MetresText(double metres)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f м", metres);
    return text;
}

std::string SteerSideText(double crossTrack)
{
    // Right of the line (positive) means steer left; within 5 cm either way counts as on the line.
    if (std::abs(crossTrack) < 0.05)
        return "на линии";
    return crossTrack > 0 ? "влево" : "вправо";
}

std::string BoatSideText(double crossTrack)
{
    if (std::abs(crossTrack) < 0.05)
        return "на галсе";
    return crossTrack > 0 ? "справа от галса" : "слева от галса";
}

std::string KnotsText(double metresPerSecond)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f уз", metresPerSecond / kMetresPerSecondPerKnot);
    return text;
}

std::string DegreesText3(double degrees)
{
    // The value is rounded and then wrapped: 359.6 becomes 360 and prints as "000", and -10 prints
    // as "350".
    double d = std::fmod(std::round(degrees), 360.0);
    if (d < 0)
        d += 360;
    char text[32];
    std::snprintf(text, sizeof text, "%03d°", static_cast<int>(d));
    return text;
}

std::string DurationText(double seconds)
{
    // NaN, infinite and negative durations show a dash.
    if (!std::isfinite(seconds) || seconds < 0)
        return "—";
    const long long s = std::llround(seconds);
    char text[64];
    // From an hour up, hours and minutes are shown (3725 s is "1 ч 02 мин"); below that, minutes
    // and seconds (125 s is "2 мин 05 с").
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld ч %02lld мин", s / 3600, s / 60 % 60);
    else
        std::snprintf(text, sizeof text, "%lld мин %02lld с", s / 60, s % 60);
    return text;
}
