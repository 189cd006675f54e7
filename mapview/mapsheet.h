// A plan sheet as surveyors hand it in: the map at its own scale inside a
// frame, with its title, «Масштаб 1:N», a coordinate grid labelled at a
// round interval, a north arrow, the date and, when the map needs more than
// one page, page numbers. The map is shared out evenly over the pages, so
// that none is without map; the sheet is landscape when the map is wider
// than tall.
//
// The job draws from its own copy of what it needs (the document handle,
// the map's frame and scale, which maps and objects are shown) through the
// library's paint jobs, and never changes the view or the document: the
// screen's scale, print scale, view type, palette and selections stay.
#pragma once

#include "zuvedoza.h"

#include <QDate>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;
class QPrinter;
class TMapView;

class TPlanSheet {
public:
    // Takes what the sheet needs from the view's open document.
    explicit TPlanSheet(TMapView& view);
    ~TPlanSheet();
    TPlanSheet(const TPlanSheet&) = delete;
    TPlanSheet& operator=(const TPlanSheet&) = delete;

    // Nothing to print: no document, no frame or no scale.
    bool Empty() const { return !map_ || scale_ < 1; }
    int Scale() const { return scale_; }
    const QString& Title() const { return title_; }
    // The date printed on the sheet; today unless set.
    void SetDate(const QDate& date) { date_ = date; }
    // Lines the sheet's margin carries under the map, beside the date:
    // what its depths are counted from, the crossline check (none unless
    // set).
    void SetNotes(const QStringList& notes) { notes_ = notes; }
    const QStringList& Notes() const { return notes_; }
    // Metres between grid lines: 1, 2 or 5 times a power of ten, at least
    // two centimetres of paper apart.
    double GridStep() const;
    // Landscape when the map is wider than tall.
    QPageLayout::Orientation Orientation() const;

    // The map's share of each page, as this printer's page takes it:
    // pages across and down.
    struct TPages {
        int across = 0, down = 0;
        int Count() const { return across * down; }
    };
    TPages Pages(const QPrinter& printer) const;

    // Draws the sheet onto the printer (pages in reading order); false when
    // nothing could be drawn.
    bool Print(QPrinter& printer);

private:
    // Where things go on a page, in device pixels.
    struct TPageFrame;
    TPageFrame FrameOf(const QPrinter& printer) const;
    // The margin under the map: the footer and a line for each note, mm.
    double FooterHeight() const;
    void DrawPage(QPainter& painter, const TPageFrame& frame, int row, int column, const TPages& pages, int number);
    bool DrawMap(QPainter& painter, const QRectF& box, double x1, double y1, double x2, double y2);
    void DrawGrid(QPainter& painter, const TPageFrame& frame, const QRectF& box, double x1, double y1, double x2,
                  double y2);

    HMAP map_ = 0;
    int scale_ = 0;
    double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;  // the map's frame: south, west, north, east
    QString title_;
    QDate date_ = QDate::currentDate();
    QStringList notes_;
    std::vector<HSELECT> selects_;  // what is shown, site by site: copies the sheet owns
    std::vector<int32_t> flags_;
};
