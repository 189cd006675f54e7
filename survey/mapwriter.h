// What the survey recording needs of the map it records on, and nothing of
// a window: the open map's handle (its file, scale and extent are read from
// it), one object written, a copy of the map opened in its place, and a word
// when the map is switched.
//
// The view's part (the vessel shown, followed, drawn again after a dropped
// batch) is optional: a writer without a view leaves it out.
#pragma once

#include "zuvedoza.h"

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

// One object as the recorder writes it: classifier code, localization,
// points in plane metres (X north, Y east), the text of a label, and
// attributes (semantic code, value; an empty value is not written).
struct SurveyObject {
    int code = 0;
    int local = 0;
    std::vector<std::pair<double, double>> points;
    bool hasText = false;
    QString text;
    std::vector<std::pair<int, QString>> semantics;
};

class SurveyMapWriter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The open map (0: none).
    virtual HMAP Map() const = 0;
    // One object in plane metres, committed: its key, or 0 (the library's
    // words are in the caller's capture).
    virtual int Write(const SurveyObject& object) = 0;
    // The map's file `name` (a copy just written) is the map from now on.
    virtual void Reopen(const QString& name) = 0;

    // The view's part.
    // Draws everything again (objects of a dropped batch may have been drawn).
    virtual void Redraw() {}
    // The vessel at a plane position, its bow along a grid course (NaN: none).
    virtual void ShowVessel(double /*x*/, double /*y*/, double /*course*/) {}
    // Keeps a plane position in sight.
    virtual void Follow(double /*x*/, double /*y*/) {}

signals:
    // Each switch of the map (open, create, close): the old one goes first
    // (Closing), then the new one is there (Changed), and a map opened from
    // a file says so last (Opened).
    void Closing();
    void Changed();
    void Opened();
};
