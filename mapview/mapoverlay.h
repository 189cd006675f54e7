// What the view draws over the map, fixed to the screen rather than to the
// ground's picture: the vessel, the scale bar and the north arrow; and the
// course over ground the vessel symbol points along.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

class QPainter;

// Course over ground from successive plane positions (metres, X north,
// Y east): the direction from an earlier position at least a few metres
// back to the newest one, in degrees clockwise from grid north. Unknown
// (NaN) until the vessel has moved that far; kept while it lies still, so
// that receiver noise at rest does not spin the symbol.
class TCourseOverGround {
public:
    static constexpr double kMinRun = 10;     // metres between the two positions used
    static constexpr double kJump = 2000;     // metres in one step: another start, not a run
    static constexpr std::size_t kKeep = 30;  // positions looked back over

    // Takes the next position; returns the course, NaN while unknown.
    double Add(double x, double y);
    double Course() const { return course_; }
    void Reset();

private:
    struct Position {
        double x, y;
    };
    std::deque<Position> recent_;
    double course_ = std::numeric_limits<double>::quiet_NaN();
};

// Colours of the things drawn over the map, by palette.
struct TOverlayInk {
    QColor ink;    // lines and letters
    QColor paper;  // what they are drawn on
    QColor vessel; // the vessel's body
    static TOverlayInk Of(bool night);
};

// The vessel symbol centred on `at` (viewport pixels), its bow along
// `courseDeg` (clockwise from the top of the screen, grid north), with a
// short course line ahead; a ringed cross while the course is unknown.
void DrawVessel(QPainter& painter, QPointF at, double courseDeg, const TOverlayInk& ink);
// The rectangle the vessel's ink can reach around `at`.
QRect VesselRect(QPointF at);

// A scale bar of a round length in `box` for `metresPerPixel`; nothing
// when no round length fits.
void DrawScaleBar(QPainter& painter, const QRect& box, double metresPerPixel, const TOverlayInk& ink);
// Its place in a viewport of `area`: the bottom-left corner.
QRect ScaleBarRect(const QRect& area);
// The round length (1, 2 or 5 times a power of ten metres) whose bar is
// closest to, but no longer than, `maxPixels`; 0 when none is.
double RoundLength(double metresPerPixel, double maxPixels);
// "50 м", "2 км": a length as the bar and the sheet write it.
QString LengthText(double metres);

// A north arrow for grid north (the top of the map) in `box`, «С» above it.
void DrawNorthArrow(QPainter& painter, const QRectF& box, const TOverlayInk& ink);
// Its place in a viewport of `area`: the top-right corner.
QRect NorthArrowRect(const QRect& area);

// A band of the map's depth colour scale, in the colour the map paints it.
struct TDepthBand {
    double from, to;  // metres; -inf and +inf at the scale's ends
    QColor colour;
};
// «< 1 м», «1–2 м», «≥ 30 м».
QString DepthBandText(const TDepthBand& band);
// The legend of the colours the map gives depths: «Глубина», then a swatch
// and its depths a band a line, the shoalest at the top.
void DrawDepthLegend(QPainter& painter, const QRect& box, const std::vector<TDepthBand>& bands,
                     const TOverlayInk& ink);
// Its place in a viewport of `area` for `bands` bands: the bottom-right
// corner.
QRect DepthLegendRect(const QRect& area, int bands);
