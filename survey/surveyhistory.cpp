/*
 * Keeps a rolling history of depths, fixes and receiver solutions from the recorder, one deque per
 * kind, each in the order of arrival. Each signal appends one entry, drops that kind's entries too
 * old relative to the new one's time, and emits Changed. SetSpan only changes how much is asked
 * for; the next arrival of each kind trims to it.
 */
#include "surveyhistory.h"

TSurveyHistory::TSurveyHistory(SurveyRecorder* recorder, QObject* parent) : QObject(parent)
{
    connect(recorder, &SurveyRecorder::DepthTaken, this, [this](Clock::time_point at, std::optional<double> metres) {
        depths_.push_back({at, metres});
        Trim(depths_, at);
        emit Changed();
    });
    connect(recorder, &SurveyRecorder::FixRecorded, this, [this](Clock::time_point at, const QString& number) {
        fixes_.push_back({at, number});
        Trim(fixes_, at);
        emit Changed();
    });
    connect(recorder, &SurveyRecorder::SolutionTaken, this,
            [this](Clock::time_point at, int quality, int satellites, double hdop) {
                solutions_.push_back({at, quality, satellites, hdop});
                Trim(solutions_, at);
                emit Changed();
            });
}

void TSurveyHistory::SetSpan(std::chrono::minutes span)
{
    // Zero, negative or unchanged spans are ignored, so Changed fires only on a real change.
    if (span.count() <= 0 || span == span_)
        return;
    span_ = span;
    emit Changed();
}

template <class T>
void TSurveyHistory::Trim(std::deque<T>& items, Clock::time_point now)
{
    // Kept a little longer than shown: a longer span chosen shows at once
    // what there is. An hour at most, whatever the span.
    const auto keep = std::max<Clock::duration>(2 * span_, std::chrono::minutes(10));
    // Assumes the oldest entry is in front. For example, a 5-minute span keeps 10 minutes, and 45
    // minutes would keep 90 but is cut to 60.
    while (!items.empty() && (now - items.front().at > std::min<Clock::duration>(keep, std::chrono::hours(1))))
        items.pop_front();
}
