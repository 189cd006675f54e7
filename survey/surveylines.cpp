/*
 * Keeps the plan's lines, which one is active and which way it is run, and measures each position
 * against it. The recorder feeds Position and TrackPoint and calls FinishRun at the end of a run;
 * forms read Reading. Activate, Next and SetTolerance rebuild the coverage count and the end
 * detector through StartRun or directly. Revision moves only on plan or selection changes, and a
 * 500 ms timer flips the stale state when positions stop.
 */
#include "surveylines.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDay = 86400;
// A receiver's speed and course older than this are not its current ones.
constexpr int kReceiverMotionMs = 2500;
// Under this speed a time to the end means nothing (metres a second).
constexpr double kLeastSpeed = 0.2;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Projects p onto segment a–b, with the parameter clamped to the segment. A zero-length segment
// gives t = 0, the distance to a.
double DistanceToSegment(const TPlanePoint& p, const TPlanePoint& a, const TPlanePoint& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Used only to compare distances, so the square root is not needed.
double Squared(const TPlanePoint& a, const TPlanePoint& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

}  // namespace

SurveyLines::SurveyLines(QObject* parent) : QObject(parent), staleTimer_(new QTimer(this))
{
    staleTimer_->setInterval(500);
    connect(staleTimer_, &QTimer::timeout, this, [this] { CheckStale(); });
    staleTimer_->start();
}

SurveyLines::~SurveyLines() = default;

// The active line is found again by its key, where 0 means no active line. Only when it is gone
// are the coverage and beyond flags cleared; the run direction and coverage count stay.
void SurveyLines::Load(HMAP map)
{
    const int key = Active() ? Active()->key : 0;
    lines_ = map ? ReadPlanLines(map) : std::vector<TMapPlanLine>{};
    active_ = -1;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (key && lines_[i].key == key)
            active_ = static_cast<int>(i);
    if (active_ < 0) {
        covered_ = false;
        beyond_ = false;
    }
    ++revision_;
    emit Changed();
}

TLineRun SurveyLines::Run() const
{
    const TMapPlanLine* line = Active();
    if (!line)
        return {};
    return reversed_ ? TLineRun{line->End(), line->Start()} : TLineRun{line->Start(), line->End()};
}

void SurveyLines::Activate(int index)
{
    // Revision moves even for an out-of-range index, since the selection changes to none.
    ++revision_;
    if (index < 0 || index >= static_cast<int>(lines_.size())) {
        active_ = -1;
        emit Changed();
        return;
    }
    active_ = index;
    const TMapPlanLine& line = lines_[index];
    // Before any position, last_ is empty and the line runs as planned.
    reversed_ = last_ && Squared(last_->at, line.End()) < Squared(last_->at, line.Start());
    StartRun();
}

bool SurveyLines::Next()
{
    if (!Active() || active_ + 1 >= static_cast<int>(lines_.size()))
        return false;
    const TPlanePoint from = Run().end;
    ++revision_;
    active_ += 1;
    const TMapPlanLine& line = lines_[active_];
    // Starting from the end just reached, the nearer end of the next line makes parallel lines
    // alternate in direction.
    reversed_ = Squared(from, line.End()) < Squared(from, line.Start());
    StartRun();
    return true;
}

void SurveyLines::StartRun()
{
    coverage_ = TLineCoverage(Run(), tolerance_);
    covered_ = false;
    beyond_ = false;
    // The start reach is the larger of 20 m and three tolerances: 20 m at a 5 m tolerance, 30 m at
    // 10 m.
    ends_ = TLineEnds(Run(), std::max(kStartReachLeast, 3 * tolerance_));
    emit Changed();
}

int SurveyLines::LineNear(const TPlanePoint& at, double radius) const
{
    int best = -1;
    double nearest = radius;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& points = lines_[i].points;
        for (std::size_t k = 1; k < points.size(); ++k) {
            const double d = DistanceToSegment(at, points[k - 1], points[k]);
            // With <= a later line wins a tie. Lines with fewer than two points never match, and
            // the radius itself counts as within.
            if (d <= nearest) {
                nearest = d;
                best = static_cast<int>(i);
            }
        }
    }
    return best;
}

void SurveyLines::SetTolerance(double metres)
{
    // The negated test also rejects NaN.
    if (!(metres > 0) || metres == tolerance_)
        return;
    tolerance_ = metres;
    // Coverage counts with the tolerance of the whole run: a new one starts
    // the count again.
    coverage_ = TLineCoverage(Run(), tolerance_);
    covered_ = false;
    ends_ = TLineEnds(Run(), std::max(kStartReachLeast, 3 * tolerance_));
    beyond_ = false;
    emit Changed();
}

void SurveyLines::SetEnough(double share)
{
    if (!(share > 0 && share <= 1) || share == enough_)
        return;
    enough_ = share;
    emit Changed();
}

void SurveyLines::SetReceiverMotion(const std::optional<double>& knots, const std::optional<double>& courseTrue)
{
    receiverKnots_ = knots;
    receiverCourse_ = courseTrue;
    receiverClock_.start();
}

TLineEnds::Event SurveyLines::Position(double seconds, const TPlanePoint& at, double convergence,
                                      std::chrono::system_clock::time_point arrived)
{
    // The receiver's time of day, carried on over midnight.
    if (lastOfDay_ >= 0 && seconds < lastOfDay_ - kDay / 2)
        dayOffset_ += kDay;
    lastOfDay_ = seconds;
    const double t = seconds + dayOffset_;
    last_ = Fix{t, at, convergence};
    lastArrived_ = arrived;
    stale_ = false;
    motion_.Add(t, at);
    TLineEnds::Event event = TLineEnds::Event::None;
    if (Active()) {
        event = ends_.Add(at);
        const bool beyond = std::abs(Guide(Run(), at).crossTrack) > tolerance_;
        // The signal fires only on the step from within to beyond, not on every position past the
        // tolerance.
        if (beyond && !beyond_)
            emit ToleranceExceeded();
        beyond_ = beyond;
    }
    emit Changed();
    return event;
}

void SurveyLines::TrackPoint(double seconds, const TPlanePoint& at)
{
    if (!Active())
        return;
    // The day offset is not updated here. A track point just past midnight that comes before the
    // position carrying the offset gets the day added locally.
    if (lastOfDay_ >= 0 && seconds < lastOfDay_ - kDay / 2)
        seconds += kDay;
    coverage_.Add(seconds + dayOffset_, at);
    covered_ = true;
}

std::optional<double> SurveyLines::RunCoverage() const
{
    if (!Active() || !covered_)
        return std::nullopt;
    return coverage_.Share();
}

bool SurveyLines::FinishRun(HMAP map)
{
    // RunCoverage is empty without an active line, so the indexing below always has one.
    const std::optional<double> share = RunCoverage();
    if (!share || !map)
        return true;
    TMapPlanLine& line = lines_[active_];
    // The stored coverage is a percentage and is used only when the line was already recorded or
    // partial, so a run never lowers it.
    const double kept = (line.Recorded() || line.Partial()) && line.coverage ? *line.coverage / 100 : 0;
    const double coverage = std::max(*share, kept);
    if (!MarkLineRecorded(map, line.key, coverage, enough_))
        return false;
    line.state = coverage >= enough_ ? kPlanStateRecorded : kPlanStatePartial;
    // Stored as a percentage to one decimal: a share of 0.8765 becomes 87.7.
    line.coverage = std::round(coverage * 1000) / 10;
    ++revision_;
    covered_ = false;
    coverage_ = TLineCoverage(Run(), tolerance_);
    emit Changed();
    return true;
}

long long SurveyLines::SinceLast() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - lastArrived_).count();
}

void SurveyLines::CheckStale()
{
    // With no position yet, the reading is always stale.
    const bool stale = !last_ || SinceLast() > kStaleMs;
    if (stale != stale_) {
        stale_ = stale;
        emit Changed();
    }
}

THelmReading SurveyLines::Reading() const
{
    THelmReading r;
    r.tolerance = tolerance_;
    const QString none = QStringLiteral("—");
    r.offset = r.side = r.boat = r.remaining = r.timeLeft = r.speed = r.course = r.steer = none;
    const TMapPlanLine* line = Active();
    if (!line) {
        r.why = lines_.empty() ? QStringLiteral("Нет активного галса: на карте нет плана галсов.")
                               : QStringLiteral("Нет активного галса: выберите галс на форме «Лотвел» или на карте.");
        return r;
    }
    const TLineRun run = Run();
    // The way the line is run, on the map (grid north) and by the compass
    // (true north, the convergence where the vessel is).
    r.line = Q(line->name) + QStringLiteral(", курс %1 по сетке").arg(Q(DegreesText3(run.Azimuth())));
    if (last_)
        r.line += QStringLiteral(", %1 истинный").arg(Q(DegreesText3(run.Azimuth() + last_->convergence)));
    // Each early return leaves the values at "—", with why saying the reason.
    if (!last_) {
        r.state = THelmReading::State::NoPosition;
        r.why = QStringLiteral("Нет координат от приёмника.");
        return r;
    }
    if (SinceLast() > kStaleMs) {
        r.state = THelmReading::State::Stale;
        r.why = QStringLiteral("Нет новых координат %1 с: данные устарели.").arg(SinceLast() / 1000);
        return r;
    }
    r.state = THelmReading::State::Live;
    const TGuidance g = Guide(run, last_->at);
    r.crossTrack = g.crossTrack;
    r.beyond = std::abs(g.crossTrack) > tolerance_;
    r.offset = Q(MetresText(std::abs(g.crossTrack)));
    r.side = Q(SteerSideText(g.crossTrack));
    r.boat = Q(BoatSideText(g.crossTrack));
    r.remaining = Q(MetresText(g.toEnd));
    r.steer = Q(DegreesText3(g.courseToSteer + last_->convergence));
    // Speed and course: the receiver's while it sends them, else from the
    // positions of the last seconds.
    std::optional<double> speed, course;
    // The receiver's course is already true. The course estimated from plane positions is grid, so
    // the convergence is added to it below.
    if (receiverKnots_ && receiverClock_.isValid() && receiverClock_.elapsed() <= kReceiverMotionMs) {
        speed = *receiverKnots_ * kMetresPerSecondPerKnot;
        if (receiverCourse_)
            course = *receiverCourse_;
    } else if (const auto m = motion_.Estimate()) {
        speed = m->speed;
        if (std::isfinite(m->course))
            course = m->course + last_->convergence;
    }
    if (speed) {
        r.speed = Q(KnotsText(*speed));
        // For example, 300 m left at 2 m/s gives 150 s. Below 0.2 m/s, or at the end, the time
        // stays "—".
        if (*speed >= kLeastSpeed && g.toEnd > 0)
            r.timeLeft = Q(DurationText(g.toEnd / *speed));
    }
    if (course)
        r.course = Q(DegreesText3(*course));
    return r;
}
