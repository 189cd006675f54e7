// The map view's second layer: scale, display settings, the map-change
// notification, the view selection, painting, scrolling, the bitmap and
// printing. The map itself is always drawn by the library (mapPaint95);
// this window decides which part of the picture is drawn and where.
#pragma once

#include "mapoverlay.h"
#include "mapviewa.h"
#include "shownpicture.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class TCompMapPoint;
class TMapComponent;
class TMapSelect;

// The two position messages of the view (event types 1536 and 1537 sent
// with QCoreApplication::sendEvent): get writes MapLeft and MapTop into the
// point, set applies the point's x then y. A null address is ignored.
class TMapPositionEvent : public QEvent {
public:
    static constexpr QEvent::Type WM_GETMAPPOSITION = QEvent::Type(1536);
    static constexpr QEvent::Type WM_SETMAPPOSITION = QEvent::Type(1537);
    TMapPositionEvent(QEvent::Type type, QPoint* point) : QEvent(type), Point(point) {}
    QPoint* Point;
};

class TMapViewWindow : public TMapViewAcces {
    Q_OBJECT
public:
    // Runs the library version check: may raise EZuvEdozasVersion.
    explicit TMapViewWindow(QWidget* parent = nullptr);
    ~TMapViewWindow() override;

    // Shows or hides the map; the scroll ranges follow.
    void SetMapView(bool value);

    // The frame coordinates are reported in; PP_PLANE without a document.
    // Changing it needs a document.
    TPPLACE PlaceOut() const;
    virtual void SetPlaceOut(TPPLACE place);

    // The show scale denominator; 0 without a document. Setting it keeps
    // the map point at the window centre in place; a value below 1 or the
    // current one does nothing.
    int ViewScale() const;
    virtual void SetViewScale(int scale);

    // View types 1..4 of the library: MapWinAPI picks 3/4, MapContour 2/4.
    bool MapContour() const;
    virtual void SetMapContour(bool value);
    bool MapWinAPI() const;
    void SetMapWinAPI(bool value);
    int MapBright() const;
    virtual void SetMapBright(int value);  // -4..4, else ignored
    int MapContrast() const;
    virtual void SetMapContrast(int value);  // -4..4, else ignored

    // While false, operations that would repaint do not (setting it never
    // repaints). What changed meanwhile is not known: the map is drawn anew
    // once it is true again.
    bool Rendering() const { return rendering_; }
    void SetRendering(bool value)
    {
        if (value && !rendering_)
            picture_.Forget();
        rendering_ = value;
    }

    // The view's selection (what is shown) and the one bitmap and printing
    // use. Both owned by the view.
    TMapSelect* ViewSelect() const { return viewSelect_.get(); }
    TMapSelect* PrintSelect() const { return printSelect_.get(); }
    bool ViewSelectEnabled() const { return viewSelectEnabled_; }
    void SetViewSelectEnabled(bool value);
    // Pushes a selection into the document (nullptr: every map and object
    // shown again). Painting calls it with (ViewSelect, false).
    void ApplyViewSelect(TMapSelect* select, bool force);

    // Components told of every map change, in the order they linked. Not
    // owned; a null or already linked component is not added twice.
    void LinkComponent(TMapComponent* component);
    void UnlinkComponent(TMapComponent* component);

    // Sends a map-change code to the view itself (DoMapChange), then to each
    // linked component, then to ViewSelect and PrintSelect. A component may
    // unlink itself (or another) while the code is delivered.
    virtual void NotifyMapChange(int code);

    // Sets the scale (when not 0) and centres the window on the point (a
    // point bound to this view; nullptr: the window centre).
    void ScaleToPoint(int scale, TCompMapPoint* point);
    // (0, 0, picture width, picture height); empty without a document.
    QRect GetPictureRect() const;
    // The document's extent converted into frame `place`; zeroes without a
    // document.
    TMapDFrame GetMapFrame(TPPLACE place);
    // Through ViewSelect's converter. ConvertPoint: 0 on success, 1 on
    // failure (always 1 without a document); ConvertFrame: true on success,
    // dest zeroed on failure.
    int ConvertPoint(double& x, double& y, TPPLACE placeIn, TPPLACE placeOut);
    bool ConvertFrame(const TMapDFrame& source, TPPLACE placeIn, TPPLACE placeOut, TMapDFrame& dest);
    // Re-reads the picture size after the extent changed (code 7); true when
    // the scroll ranges changed.
    bool RefreshPicture();

    // Invalidates and redraws the whole window at once.
    void Repaint();
    // The map changed within `area` (viewport pixels): the library draws it
    // anew at the next paint.
    void RedrawArea(const QRect& area);
    // An object just stored in the map on `site`, its ink within `area`
    // (viewport pixels): the next paint draws it alone over what the view
    // shows there, which is not drawn again.
    void ObjectAdded(HSITE site, int key, const QRect& area);
    // What the view shows of the map between paints (for tests and
    // benchmarks: what the library drew, what was drawn alone).
    const TShownPicture& ShownPicture() const { return picture_; }

    // Background when no map is shown; the colour also goes to the library
    // (0x00BBGGRR) whenever a document opens.
    QColor BackColor() const;
    void SetBackColor(const QColor& color);
    const QImage& BackPicture() const { return backPicture_; }
    void SetBackPicture(const QImage& picture);
    bool BackStretch() const { return backStretch_; }
    void SetBackStretch(bool value);
    bool BackTile() const { return backTile_; }
    void SetBackTile(bool value);
    // The colour of the sheet (a plan's frame, a user map's border) on
    // screen, the background colour staying around it; invalid (at start):
    // the background colour everywhere. Handed to the library like BackColor.
    QColor PaperColor() const { return paperColor_; }
    void SetPaperColor(const QColor& color);
    // The night palette: the map, the background and what is drawn over the
    // map turn dark for work in the dark. Printing keeps the day's.
    bool NightMode() const { return night_; }
    void SetNightMode(bool night);
    // A scale bar (bottom left) and a north arrow for grid north (top right)
    // over the shown map; both off at start.
    bool ShowScaleBar() const { return scaleBar_; }
    void SetShowScaleBar(bool value);
    bool ShowNorthArrow() const { return northArrow_; }
    void SetShowNorthArrow(bool value);

    // The vessel, drawn over everything else at plane position (x north,
    // y east) with its bow along courseDeg, degrees clockwise from grid north
    // (a receiver's true course turned by the meridian convergence first).
    // NaN: the course over ground worked out from the positions given so
    // far. Cleared with the document.
    struct TVessel {
        bool shown = false;
        double x = 0, y = 0;
        double course = std::numeric_limits<double>::quiet_NaN();
    };
    void SetVessel(double x, double y, double courseDeg = std::numeric_limits<double>::quiet_NaN());
    void ClearVessel();
    const TVessel& Vessel() const { return vessel_; }

    // What the view draws over the map (the vessel, the scale bar, the north
    // arrow), in the day's colours, over an image of picture pixels `part`
    // whose top-left corner is the image's (0, 0): a picture of the view as
    // it stands.
    void DrawOverlayOver(QPainter& painter, const QRect& part) const;

    // The scale at which the whole map fits the window (rounded up to two
    // significant digits), centred on the map's middle.
    void ShowWholeMap();
    // Plane metres per viewport pixel at the show scale; 0 without a document.
    double MetresPerPixel() const;

    // A thin sunken frame around the view (true) or none.
    bool BorderStyle() const;
    void SetBorderStyle(bool single);

    // Scale of PaintToBitmap and PrintMap; set to MapScale when a document
    // opens. Values below 1 make both do nothing.
    int PrintScale() const;
    void SetPrintScale(int scale);
    TPrintMapType PrintMapType() const { return printMapType_; }
    void SetPrintMapType(TPrintMapType type) { printMapType_ = type; }

    // Renders the print selection's extent at PrintScale into `bitmap`, in
    // screen-sized tiles. False (view unchanged) without a document, with
    // PrintScale below 1, for an empty extent or when the bitmap cannot be
    // allocated (reported to the user). Scale, scroll position, Rendering
    // and every site's screen selection are as before afterwards.
    virtual bool PaintToBitmap(QImage& bitmap);
    // Prints the print selection's extent at PrintScale, one printer page
    // after another. The page count is known before the first page; more
    // than 200 pages are refused up front with the message. False when
    // nothing was printed (no document, PrintScale below 1, refused, the
    // printer cannot start, or a failure mid-job, which aborts the job).
    // The view is restored as for PaintToBitmap.
    virtual bool PrintMap(QPrinter& printer);
    // The same on the default printer.
    bool PrintMap();
    // Pages a print at PrintScale on this printer would take (0 without a
    // document).
    int PrintPageCount(QPrinter& printer);
    // Told before each bitmap tile or printer page (done, total); returning
    // false cancels the job (the bitmap or print is then abandoned).
    void SetJobProgress(std::function<bool(int done, int total)> progress) { jobProgress_ = std::move(progress); }

    // The device and picture rectangle of the paint, bitmap tile or printer
    // page in progress; meaningful while codes 0 and 1 are delivered. During
    // code 1 of a window paint the painter's origin is the viewport's
    // top-left corner.
    QPainter* DeviceContext() const { return deviceContext_; }
    const QRect& PaintRect() const { return paintRect_; }

    // The paint body: the map (or the background) into the painter for the
    // clip rectangle (viewport pixels). Never lets an exception out.
    virtual void PaintMap(QPainter& painter, const QRect& clip);

signals:
    void OnChangeViewScale(QObject* Sender, int OldScale, int NewScale);
    // After the map was drawn: the painter draws in picture pixels.
    void OnMapPaint(QObject* Sender, QPainter* aCanvas, const QRect& MapPaintRect);
    // After the map was drawn; type 1 window paint, 2 printer page, 3 bitmap
    // tile; positions: where the rectangle's top-left lies on the device.
    void OnMapPaintObject(QObject* Sender, QPainter* aCanvas, const QRect& aMapPaintRect, int aLeftPosition,
                          int aTopPosition, int aMapPaintEventType);
    // Before the view scrolls by a scroll-bar action (QAbstractSlider::SliderAction).
    void OnHScroll(QObject* Sender, int action);
    void OnVScroll(QObject* Sender, int action);
    // Mouse and click events of the map area, in viewport pixels.
    void OnMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnClick(QObject* Sender);
    void OnDblClick(QObject* Sender);

protected:
    // The view's own reaction to a map-change code.
    virtual void DoMapChange(int code);
    // Hooks around each drawing of the map (no tool is installed here).
    virtual void BeforePaint(QPainter& painter, const QRect& paintRect);
    virtual void AfterPaint(QPainter& painter, const QRect& paintRect);

    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The wheel is left to the window around the view.
    void wheelEvent(QWheelEvent* event) override;

    // Scroll ranges 0 ... picture - viewport (0 while no map is shown),
    // page step one viewport.
    void UpdateScrollRanges();
    // Puts the bars at a position without moving the window's contents
    // (the caller repaints).
    void SetBarsQuietly(int left, int top);
    // Unlinks every component (the view is going away).
    void UnlinkAllComponents();
    // Lets the platform clear the viewport before painting only where the
    // library leaves the background to the device.
    void UpdateErase();
    void Report(const QString& message);

    std::unique_ptr<TMapSelect> viewSelect_;
    std::unique_ptr<TMapSelect> printSelect_;
    std::vector<QPointer<TMapComponent>> components_;
    bool rendering_ = true;
    bool viewSelectEnabled_ = false;
    TPPLACE placeOut_ = PP_PLANE;
    QImage backPicture_;
    bool backStretch_ = false;
    bool backTile_ = false;
    float printScale_ = 0;
    TPrintMapType printMapType_ = PT_PRINT;
    QPainter* deviceContext_ = nullptr;
    QRect paintRect_;

private:
    class Job;
    void DrawBackground(QPainter& painter, const QRect& clip);
    // The vessel, scale bar and north arrow over the map, within `clip`.
    void DrawOverlay(QPainter& painter, const QRect& clip);
    // The same over `area` (the viewport, or an image of the picture) whose
    // top-left corner is picture pixel `origin`.
    // `legend`: with the depth legend, whose colours are the screen's.
    void DrawOverlayIn(QPainter& painter, const QRect& area, const QRect& clip, QPoint origin,
                       const TOverlayInk& ink, bool legend) const;
    // Where the vessel lies in the viewport (or in an area whose top-left
    // corner is picture pixel `origin`); false when it is not shown.
    bool VesselAt(QPointF& at) const;
    bool VesselAt(QPointF& at, QPoint origin) const;
    void UpdateVessel();
    // The pieces of the overlay fixed to the viewport.
    std::vector<QRect> FixedOverlay() const;
    // The map's depth colours as it paints them now; none while it has
    // drawn nothing in a depth's colour.
    std::vector<TDepthBand> DepthLegend() const;
    // After a paint: the legend comes into sight once the map drew
    // something in a depth's colour.
    void FollowDepthLegend();
    // Repaints `area` (viewport pixels) of an unchanged map: from the
    // picture the view keeps.
    void UpdateKept(const QRect& area);
    // Redraws the whole window at once, from the picture where it holds
    // the map still.
    void RepaintWindow();
    // The picture brought to the view's state before a paint of `region`.
    void FollowPicture();
    void PreparePicture(const QRegion& region);
    // The print selection's extent in printer dots (empty without one).
    QRect PrintFrame(int dpi);

    QColor backColor_{192, 192, 192};
    QColor paperColor_;
    bool night_ = false;
    bool scaleBar_ = false;
    bool northArrow_ = false;
    int depthLegendBands_ = 0;  // the depth legend's bands shown, 0 none
    TVessel vessel_;
    TCourseOverGround course_;
    TMapSelect* lastApplied_ = nullptr;
    unsigned selectionChanges_ = 0;  // what is shown, changed by ApplyViewSelect
    TShownPicture picture_;
    bool quietScroll_ = false;
    std::function<bool(int, int)> jobProgress_;
};
