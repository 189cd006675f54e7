#include "alarms.h"

#include "depth.h"
#include "surveylines.h"

#include <QTimer>

namespace {

// A depth older than this says nothing of the water here.
constexpr std::chrono::milliseconds kDepthCurrent{2000};

QString Metres(double value) { return QString::fromStdString(FormatDepth(value)) + QStringLiteral(" м"); }

}  // namespace

TSurveyAlarms::TSurveyAlarms(SurveyRecorder* recorder, QObject* parent)
    : QObject(parent), recorder_(recorder), timer_(new QTimer(this))
{
    connect(recorder_, &SurveyRecorder::DepthTaken, this, [this] { Check(); });
    connect(recorder_->Lines(), &SurveyLines::Changed, this, [this] { Check(); });
    // A sounder that falls silent ends the shallow alarm too.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { Check(); });
    timer_->start();
}

void TSurveyAlarms::SetShallow(std::optional<double> metres)
{
    if (metres && !(*metres > 0))
        metres.reset();
    shallow_ = metres;
    Check();
}

QStringList TSurveyAlarms::Active() const
{
    QStringList active;
    if (shallowOn_)
        active << shallowText_;
    if (offLineOn_)
        active << offLineText_;
    return active;
}

void TSurveyAlarms::Check()
{
    const QStringList before = Active();
    // Shallow: the last depth, while it is current, below the set depth.
    const auto depth = recorder_->LastDepth();
    const auto at = recorder_->LastDepthAt();
    const bool current = depth && at && SurveyRecorder::Clock::now() - *at <= kDepthCurrent;
    const bool shallow = shallow_ && current && depth->depth < *shallow_;
    if (shallow)
        shallowText_ = QStringLiteral("Мелко: %1 (порог %2)").arg(Metres(depth->depth), Metres(*shallow_));
    // Off the line: past the tolerance of the active line, on a live reading.
    const THelmReading r = recorder_->Lines()->Reading();
    const bool offLine = r.state == THelmReading::State::Live && r.beyond;
    if (offLine)
        offLineText_ = QStringLiteral("Сход с галса: %1, судно %2 (допуск %3)")
                           .arg(r.offset, r.boat, QString::fromStdString(MetresText(r.tolerance)));
    const bool raiseShallow = shallow && !shallowOn_, raiseOffLine = offLine && !offLineOn_;
    shallowOn_ = shallow;
    offLineOn_ = offLine;
    if (raiseShallow)
        emit Raised(shallowText_);
    if (raiseOffLine)
        emit Raised(offLineText_);
    if (Active() != before)
        emit Changed();
}
