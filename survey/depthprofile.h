// «Профиль глубин»: the depth below the surface against time for the last
// minutes, as a strip chart a surveyor watches beside the map: gaps where the
// sounder was silent or lost the bottom, the shallow alarm's depth as a line,
// the fixes with their numbers; under it the receiver's solution, satellites
// and HDOP over the same minutes. With the boxes that set the minutes shown
// and the shallow alarm («Мелко, м», kept between runs). It draws the
// survey's history and the alarms; it keeps nothing of its own.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class TSurveyAlarms;
class TSurveyHistory;

// The charts themselves, named for screen readers; their description says
// what they show now.
class TDepthChart : public QWidget {
    Q_OBJECT
public:
    TDepthChart(TSurveyHistory* history, TSurveyAlarms* alarms, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {480, 190}; }
    QSize minimumSizeHint() const override { return {240, 120}; }
    // What the charts show, in words: the count of depths, the last one, the
    // shallowest and deepest of the span.
    QString Summary() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TSurveyHistory* history_;
    TSurveyAlarms* alarms_;
};

class TDepthProfile : public QWidget {
    Q_OBJECT
public:
    TDepthProfile(TSurveyHistory* history, TSurveyAlarms* alarms, QWidget* parent = nullptr);

    TDepthChart* Chart;
    QComboBox* SpanBox;     // «Окно, мин»
    QLineEdit* ShallowEdit;  // «Мелко, м»: empty, no alarm

private:
    void TakeShallow();

    TSurveyHistory* history_;
    TSurveyAlarms* alarms_;
};
