// The survey's planned lines, without widgets: the plan read from the open
// map, the active line and the way it is run, the vessel measured against
// it on every position (what the helmsman's window shows), the coverage of
// a recorded run and the line's ends crossed. The recorder owns it and
// feeds it; forms only show what it holds.
#pragma once

#include "lineguide.h"
#include "planmap.h"

#include <QElapsedTimer>
#include <chrono>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QTimer;

// What the helmsman's display shows, texts ready ("—" where unknown).
struct THelmReading {
    enum class State {
        NoLine,      // no active line: `why` says so
        NoPosition,  // a line, but no position yet
        Stale,       // no new position in kStaleMs: every value "—", `why` says why
        Live,
    };
    State state = State::NoLine;
    QString line;  // the active line's name and direction
    QString why;
    QString offset, side, boat, remaining, timeLeft, speed, course, steer;
    double crossTrack = 0;  // metres, + right of the line
    double tolerance = 0;
    bool beyond = false;  // past the tolerance
};

class SurveyLines : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefaultTolerance = 5;
    static constexpr int kStaleMs = 2500;
    // A run starts at the line's start only this near the line, at least
    // kStartReachLeast metres or three tolerances.
    static constexpr double kStartReachLeast = 20;

    explicit SurveyLines(QObject* parent = nullptr);
    ~SurveyLines() override;

    // The plan of the document `map` (0: none), read anew; the active line
    // stays active when it is still there.
    void Load(HMAP map);
    const std::vector<TMapPlanLine>& Lines() const { return lines_; }
    // Moves on whenever the plan, its states or the active line change (not
    // with the reading), so a list of the lines is made again only then.
    unsigned Revision() const { return revision_; }

    int ActiveIndex() const { return active_; }
    const TMapPlanLine* Active() const { return active_ >= 0 ? &lines_[active_] : nullptr; }
    bool Reversed() const { return reversed_; }
    // The active line as it is run (from its end when reversed).
    TLineRun Run() const;
    // Makes line `index` active (-1: none), run from its end nearer the
    // vessel's last position, or as planned before the first position.
    void Activate(int index);
    // The next line of the plan, run from its end nearer the end of the
    // line just run (so parallel lines alternate). False after the last.
    bool Next();
    // The line passing within `radius` metres of a plane point, nearest
    // first; -1 when none.
    int LineNear(const TPlanePoint& at, double radius) const;

    void SetTolerance(double metres);
    double Tolerance() const { return tolerance_; }
    // The share of a line a run must cover for «пройден» (0 to 1); below it
    // the line is «частично».
    static constexpr double kDefaultEnough = 0.9;
    void SetEnough(double share);
    double Enough() const { return enough_; }

    // A receiver's speed and course over ground (RMC, VTG), taken while
    // fresh instead of those from the positions.
    void SetReceiverMotion(const std::optional<double>& knots, const std::optional<double>& courseTrue);
    // A position: the receiver's seconds of the day, the plane point, the
    // meridian convergence there (degrees, true to grid) and when it came
    // (its age decides when the reading goes stale). Returns the end of the
    // active line the vessel just crossed going along it.
    TLineEnds::Event Position(double seconds, const TPlanePoint& at, double convergence,
                              std::chrono::system_clock::time_point arrived = std::chrono::system_clock::now());
    bool HasPosition() const { return last_.has_value(); }
    // A track point of the recorded run on the active line.
    void TrackPoint(double seconds, const TPlanePoint& at);
    // The share of the active line the recorded run covered so far (0 to 1);
    // nothing when no track point fell on it.
    std::optional<double> RunCoverage() const;
    // The run ended: the active line is marked «пройден» or «частично» with
    // its coverage (never less than it had). False when the map refused;
    // nothing to mark is no failure.
    bool FinishRun(HMAP map);

    THelmReading Reading() const;

signals:
    // The plan, the active line or the reading changed.
    void Changed();
    // The vessel went past the tolerance (once each time it does).
    void ToleranceExceeded();

private:
    void StartRun();
    void CheckStale();

    std::vector<TMapPlanLine> lines_;
    unsigned revision_ = 0;
    int active_ = -1;
    bool reversed_ = false;
    double tolerance_ = kDefaultTolerance;
    double enough_ = kDefaultEnough;

    struct Fix {
        double seconds;
        TPlanePoint at;
        double convergence;
    };
    std::optional<Fix> last_;
    std::chrono::system_clock::time_point lastArrived_;  // when the last position came
    // Milliseconds since the last position came.
    long long SinceLast() const;
    TMotionFromPositions motion_;
    std::optional<double> receiverKnots_, receiverCourse_;
    QElapsedTimer receiverClock_;  // since the receiver's motion came
    double dayOffset_ = 0;         // seconds added after midnight passed
    double lastOfDay_ = -1;

    TLineCoverage coverage_;
    bool covered_ = false;  // a track point fell on the line
    TLineEnds ends_;
    bool beyond_ = false;
    bool stale_ = true;
    QTimer* staleTimer_;
};
