// The last minutes of the survey, without widgets: the depths below the
// surface as they came (a gap where the sounder was silent or lost the
// bottom), the fixes with their numbers, and the receiver's solution,
// satellites and HDOP. The depth profile and the quality strip draw it; the
// recorder feeds it.
#pragma once

#include "recorder.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

class TSurveyHistory : public QObject {
    Q_OBJECT
public:
    using Clock = SurveyRecorder::Clock;
    // How much is kept and shown by default.
    static constexpr std::chrono::minutes kDefaultSpan{5};
    // Depths further apart than this have a gap between them (the sounder
    // was silent), as positions do for the pairing.
    static constexpr std::chrono::milliseconds kGap{2000};

    struct Depth {
        Clock::time_point at;
        std::optional<double> metres;  // none: the sounder lost the bottom
    };
    struct Fix {
        Clock::time_point at;
        QString number;
    };
    struct Solution {
        Clock::time_point at;
        int quality;     // GGA quality indicator, 0 none
        int satellites;  // -1: not given
        double hdop;     // NaN: not given
    };

    // Subscribes to the recorder's depths, fixes and solutions.
    explicit TSurveyHistory(SurveyRecorder* recorder, QObject* parent = nullptr);

    void SetSpan(std::chrono::minutes span);
    std::chrono::minutes Span() const { return span_; }

    const std::deque<Depth>& Depths() const { return depths_; }
    const std::deque<Fix>& Fixes() const { return fixes_; }
    const std::deque<Solution>& Solutions() const { return solutions_; }

signals:
    void Changed();

private:
    template <class T>
    void Trim(std::deque<T>& items, Clock::time_point now);

    std::chrono::minutes span_ = kDefaultSpan;
    std::deque<Depth> depths_;
    std::deque<Fix> fixes_;
    std::deque<Solution> solutions_;
};
