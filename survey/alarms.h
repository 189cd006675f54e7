// The survey's alarms, without widgets: «Мелко» while the depth below the
// surface is less than the depth the user set, and «Сход с галса» while the
// vessel is past the tolerance of the active planned line. Each is raised
// once when its condition begins (the views sound it) and stays until the
// condition ends; the views show what is active.
#pragma once

#include "recorder.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTimer;

class TSurveyAlarms : public QObject {
    Q_OBJECT
public:
    explicit TSurveyAlarms(SurveyRecorder* recorder, QObject* parent = nullptr);

    // «Мелко, м»: the depth below which the alarm sounds; none: off.
    void SetShallow(std::optional<double> metres);
    std::optional<double> Shallow() const { return shallow_; }

    // The alarms in force, in words, the shallow one first.
    QStringList Active() const;
    bool Any() const { return shallowOn_ || offLineOn_; }

    // Looks at the conditions now (they are looked at as the recorder and
    // the lines change, and every second).
    void Check();

signals:
    // An alarm began: sound it once.
    void Raised(const QString& what);
    // The alarms in force changed.
    void Changed();

private:
    SurveyRecorder* recorder_;
    QTimer* timer_;
    std::optional<double> shallow_;
    bool shallowOn_ = false;
    bool offLineOn_ = false;
    QString shallowText_, offLineText_;
};
