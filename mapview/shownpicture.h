// What the map view shows of the map, kept between paints: the library's
// drawing of the viewport, without what the view and its handlers draw over
// the map. A paint whose map has not changed (the vessel moved, a scale bar
// came back into place, the window scrolled) takes it from here instead of
// having the library draw everything under it again, and an object just
// stored is drawn alone over it. So a track tick costs the same at the end
// of a survey day as at its start: only its new point is drawn.
#pragma once

#include "zuvedoza.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>

#include <vector>

class QPainter;

class TShownPicture {
public:
    // What the library draws the map with, besides the objects themselves:
    // a picture of other settings is drawn anew.
    struct Settings {
        HMAP map = 0;
        int scale = 0, viewType = 0, bright = 0, contrast = 0, palette = 0;
        uint32_t back = 0, paper = 0;
        double north = 0, west = 0;  // the plane point at the picture's origin
        int width = 0, height = 0;   // the picture
        qreal ratio = 1;             // device pixels per viewport pixel
        unsigned selection = 0;      // changes of what is shown
        // The user maps, rasters and matrices drawn: how many, and which of
        // the first 32 user maps and matrices are shown.
        int sites = 0, rasters = 0, matrices = 0;
        uint32_t sitesShown = 0, matricesShown = 0;
        bool operator==(const Settings&) const = default;
        // The document's, as the screen has them now.
        static Settings Of(HMAP map, qreal ratio, unsigned selection);
    };

    // Takes the view's state before a paint: the picture pixels `area` the
    // viewport shows. A picture of other settings is forgotten; one the
    // window scrolled or resized over keeps what still shows.
    void Follow(const Settings& settings, const QRect& area);
    // The map changed: everything, or what lies in `region` (picture
    // pixels), is drawn anew at the next paint.
    void Forget();
    void Forget(const QRegion& region);
    // The map under `region` (picture pixels) has not changed: the next
    // paint of it takes what the picture holds.
    void Keep(const QRegion& region);
    // An object stored in the map since the picture was drawn, on `site`,
    // its ink within `area` (picture pixels): the next paint draws it alone
    // over the picture and takes the rest of the area from it; where the map
    // draws something over it, the area is drawn anew instead.
    void Added(HSITE site, int key, const QRect& area);
    // Before painting `region` (picture pixels): what was not kept is drawn
    // anew (on `erase`, see Show), and the objects added over what stays.
    // Returns what lies beyond the region and is to be drawn anew too.
    QRegion Prepare(const QRegion& region, const QColor& erase);
    // The map of `clip` (viewport pixels) from the picture into `painter`,
    // the library drawing what the picture lacks on `erase` (what the
    // window is cleared with where the library leaves the background).
    void Show(QPainter& painter, const QRect& clip, const QColor& erase);

    // For tests and benchmarks: the picture pixels drawn by the library so
    // far, the objects drawn alone, and those whose area was drawn anew for
    // what lies over them.
    long long DrawnPixels() const { return drawnPixels_; }
    long long ObjectsDrawnAlone() const { return objectsAlone_; }
    long long ObjectsRedrawn() const { return objectsRedrawn_; }

private:
    struct AddedObject {
        HSITE site;
        int key;
        QRect area;
    };
    void DrawAlone(const AddedObject& object, const QRegion& where);
    // Forgets where the library's choice of soundings changed; returns it.
    QRegion ForgetSoundingChanges();
    // The library draws what `region` (picture pixels) lacks.
    void DrawMissing(const QRegion& region, const QColor& erase);
    // `area` (picture pixels) with the figures of the soundings it cuts.
    QRegion WithWholeFigures(const QRect& area) const;
    // A plane frame's picture pixels.
    QRect PictureRect(const MAPDFRAME& frame) const;

    Settings settings_;
    QImage image_;    // the picture pixels of area_, in device pixels
    QRect area_;
    QRegion drawn_;   // picture pixels the image holds the map for
    QRegion kept_;    // picture pixels whose next paint takes the image
    std::vector<AddedObject> added_;
    long long drawnPixels_ = 0;
    long long objectsAlone_ = 0;
    long long objectsRedrawn_ = 0;
};
