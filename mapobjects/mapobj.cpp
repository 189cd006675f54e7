/*
 * Holds one library object for a map view and drives its life: creating it on a site, copying
 * another object in, committing it, and freeing it when the view or document changes. The
 * highlight is drawn only when the view repaints: style, colour and blink changes just mark the
 * object's area, and the after-paint notice calls PaintObject. Each notify signal goes through
 * Notify, so a method stops as soon as a handler has deleted this object. ObjectArea needs the
 * handle, so the paths that erase the highlight do it before the handle is freed.
 */
#include "mapobj.h"

#include "cp1251.h"
#include "mapcmp.h"
#include "maptask.h"
#include "rarodoze.h"

#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Metric kinds handed to the library unchanged: the object a document
// starts with, and the empty object a component holds otherwise.
constexpr int kKindOpened = 0x7FFD7FFD;
constexpr int kKindEmpty = 0x7FFC7FFC;

// Highlight images and modes of the library.
constexpr int kImageLine = 128;
constexpr int kImageSquare = 135;
constexpr int kImageObject = 255;
constexpr int kModePlain = 13;
constexpr int kModeInvert = 6;
constexpr uint32_t kLineThick = 520;  // 1/1000 mm

// Room around an object's frame that its symbol or label may take, pixels.
constexpr double kRedrawMargin = 40;

// Blink interval limits, milliseconds.
constexpr int kBlinkDefault = 500;
constexpr int kBlinkLongest = 3600 * 1000;

// Click positions farther out than this are no point of any window.
constexpr int kFarPixel = 1 << 24;

// The picture pixel of a plane point.
bool PlaneToPicture(HMAP map, double& x, double& y)
{
    // Converts the pair in place; false when the library reports failure.
    return mapPlaneToPicture(map, &x, &y) != 0;
}

}  // namespace

TMapObj::TMapObj(QObject* owner) : TMapObjAcces(owner), semantic_(this), metric_(this) {}

TMapObj::~TMapObj()
{
    blinkTimer_.reset();
    if (objHandle_) {
        // With OS_NOVIEW set first, the repaint draws no highlight; the handle is still needed to
        // find the area.
        if (MapView() && style_ != OS_NOVIEW) {
            style_ = OS_NOVIEW;
            RedrawObject();
        }
        mapFreeObject(objHandle_);
        // Zeroed so the base destructor does not free it again.
        objHandle_ = 0;
    }
}

HMAP TMapObj::Document() const
{
    const TMapView* view = MapView();
    return view ? view->GetMapHandle() : 0;
}

bool TMapObj::Notify(void (TMapObj::*signal)(QObject*))
{
    // The QPointer clears if a slot deletes this object during the emit.
    const QPointer<TMapObj> alive(this);
    emit(this->*signal)(this);
    return !alive.isNull();
}

bool TMapObj::DropHandle()
{
    if (!objHandle_)
        return true;
    mapFreeObject(objHandle_);
    // Zeroed before OnFreeObj, so its handlers see no object.
    objHandle_ = 0;
    return Notify(&TMapObj::OnFreeObj);
}

void TMapObj::SetMapView(TMapView* view)
{
    // Moves the object to another view: the highlight leaves the old view, the old handle is freed
    // and an empty object is made in the new document.
    const QPointer<TMapObj> alive(this);
    const QPointer<TMapView> old = MapView();
    AttachMapView(view);  // OnChangeMapView: a handler may delete this object
    if (!alive)
        return;
    metric_.Point().SetMapView(MapView());
    if (old == MapView())
        return;
    if (objHandle_) {
        if (style_ != OS_NOVIEW) {
            style_ = OS_NOVIEW;
            RedrawInView(old);  // the highlight goes from the old view
        }
        if (!DropHandle())
            return;
    }
    // An OnFreeObj handler may already have set a new handle; it is kept.
    if (const HMAP map = Document(); map && !objHandle_)
        objHandle_ = mapCreateObject(map, 1, kKindEmpty, 0);
}

void TMapObj::MapChangeNotify(int code)
{
    switch (code) {
    case MC_AFTERPAINT: {
        // PaintObject gets viewport coordinates: with MapLeft 300, a paint rect at x 420 arrives
        // at x 120.
        TMapView* view = MapView();
        QPainter* painter = view ? view->DeviceContext() : nullptr;
        // The highlight belongs to the window, not to bitmaps or printouts.
        if (painter && painter->device() == view->viewport())
            PaintObject(*painter, view->PaintRect().translated(-view->MapLeft(), -view->MapTop()));
        break;
    }
    case MC_CLOSING:
        DropHandle();
        break;
    case MC_OPENED:
        if (const HMAP map = Document()) {
            // Replaced without OnFreeObj and without a repaint.
            if (objHandle_)
                mapFreeObject(objHandle_);
            objHandle_ = mapCreateObject(map, 1, kKindOpened, 0);
        }
        break;
    default:
        break;
    }
}

HOBJ TMapObj::CreateObject(int siteNumber, int kind, int code, int local)
{
    // Frees first, erasing any highlight and firing OnFreeObj; a site number without a site ident
    // leaves no handle, yet the notify signals still fire and 0 is returned.
    if (!FreeHeld())
        return 0;
    const HMAP map = Document();
    if (!map || objHandle_)  // no document, or an OnFreeObj handler took another object
        return 0;
    if (siteNumber == 0) {
        objHandle_ = mapCreateObject(map, 1, kind, 0);
    } else if (const HSITE site = mapGetSiteIdent(map, siteNumber)) {
        objHandle_ = mapCreateSiteObject(map, site, kind, 0);
    }
    const HOBJ made = objHandle_;
    const bool registered = made && mapRegisterObject(made, code, local) != 0;
    // OnChangeObj fires only if the OnCreateNullObj handlers left this object alive; a handle
    // swapped by a handler also gives 0.
    if (!Notify(&TMapObj::OnCreateNullObj) || !Notify(&TMapObj::OnChangeObj))
        return 0;
    return registered && objHandle_ == made ? made : 0;
}

void TMapObj::FreeObject()
{
    FreeHeld();
}

bool TMapObj::FreeHeld()
{
    if (!objHandle_)
        return true;
    // This also deletes the blink timer and resets the phase.
    if (style_ != OS_NOVIEW)
        SetStyle(OS_NOVIEW);  // erases the highlight
    return DropHandle();
}

void TMapObj::AssignHandle(HOBJ info)
{
    const HMAP map = Document();
    if (info == objHandle_ || !map)
        return;
    // Style, key and list name are saved: the style is put back on the copy, and the other two
    // decide whether OnChangeObj fires.
    const TObjectStyle keptStyle = style_;
    const int oldKey = Key();
    const QString oldList = ListName();
    if (objHandle_) {
        if (style_ != OS_NOVIEW)
            SetStyle(OS_NOVIEW);
        if (!DropHandle() || objHandle_)
            return;  // deleted, or the handler took another object
    }
    if (blinkTimer_)
        blinkTimer_->stop();
    const HOBJ copy = info ? mapCreateCopyObject(map, info) : mapCreateObject(map, 1, kKindEmpty, 0);
    if (!copy)
        return;
    objHandle_ = copy;
    // Erasing left OS_NOVIEW, so a kept OS_SELECT goes through SetStyle again, which restarts
    // blinking and draws the copy.
    if (keptStyle != style_)
        SetStyle(keptStyle);
    // Only a stored object counts as the same: old key 57 in list A against a copy with key 57 in
    // list A fires nothing; an old key of 0 always fires.
    const bool same = oldKey != 0 && Key() == oldKey && ListName() == oldList;
    if (!same && !Notify(&TMapObj::OnChangeObj))
        return;
    if (blinkTimer_ && blinkPhase_ > 0 && style_ == OS_SELECT && objHandle_)
        blinkTimer_->start();
}

int TMapObj::Commit()
{
    if (!Document() || !objHandle_)
        return 0;
    // Key 0 before the commit means the object was never stored, so this commit adds it.
    const bool added = Key() == 0;
    const int key = mapCommitWithPlace(objHandle_);
    if (key == 0)
        return 0;  // the library has told the user why
    // The area is only marked for repainting here; the repaint itself comes
    // after the handlers, whatever they do with this object. A new object
    // is drawn alone over what the view shows; a changed one may have left
    // its old look anywhere in its area, which is drawn anew.
    RedrawInView(MapView(), added);
    Notify(&TMapObj::OnCommit);
    return key;
}

bool TMapObj::PutText(int subject, const QString& text)
{
    const int local = Local();
    // Subjects run from 0, the main contour, to SubjectCount: with two further contours 0, 1 and 2
    // pass and 3 is refused.
    if (!objHandle_ || (local != L_TEXT && local != L_PATTERN) || subject < 0 || subject > metric_.SubjectCount())
        return false;
    // The library gets the text in code page 1251.
    const std::string stored = cp1251::FromUtf8(text.toStdString());
    return mapPutText(objHandle_, stored.c_str(), subject) != 0;
}

bool TMapObj::AppendSemantic(int code, const QString& value)
{
    // Only positive semantic codes reach the library.
    if (!objHandle_ || code <= 0)
        return false;
    const std::string stored = cp1251::FromUtf8(value.toStdString());
    return mapAppendSemantic(objHandle_, code, stored.c_str()) != 0;
}

HOBJ TMapObj::CheckAndSelect(int x, int y, int radius, int mode)
{
    TMapView* view = MapView();
    const HMAP map = Document();
    if (!map)
        return 0;
    // The dialog works on a copy; the held object changes only when the user chose, through
    // AssignHandle of that copy.
    const HOBJ copy = mapCreateCopyObject(map, objHandle_);
    if (!copy)
        return 0;
    // Frees the copy on every return; AssignHandle takes its own copy.
    struct Release {
        HOBJ copy;
        ~Release() { mapFreeObject(copy); }
    } release{copy};

    TMapLibrary library(QStringLiteral("RARODOZE.DLL"));
    const auto pick = library.Resolve<decltype(&formCheckAndSelectObject)>("formCheckAndSelectObject");
    if (!pick)
        return 0;
    // Radius kept to 2..10 pixels, the point to within 2^24 pixels of the viewport corner.
    radius = std::clamp(radius, 2, 10);
    x = std::clamp(x, -kFarPixel, kFarPixel);
    y = std::clamp(y, -kFarPixel, kFarPixel);
    TMapTaskParams task;
    const double px = double(view->MapLeft()) + x;
    const double py = double(view->MapTop()) + y;
    // A square around the click in map picture pixels: MapLeft 1000, x 20 and radius 5 give X from
    // 1015 to 1025.
    const double frame[4] = {px - radius, py + radius, px + radius, py - radius};
    const QPoint screen = view->viewport()->mapToGlobal(QPoint(x, y));
    const CheckSelectParams parm{reinterpret_cast<intptr_t>(static_cast<QWidget*>(view)),
                                 screen.x(),
                                 screen.y(),
                                 view->MapLeft(),
                                 view->MapTop(),
                                 LibraryPlace(PlaceOut()),
                                 mode,
                                 map};
    const QPointer<TMapObj> alive(this);
    const int chosen = pick(copy, frame, 2, &parm, task.Record());
    // The dialog ran an event loop: this object or its view may be gone.
    if (!chosen || !alive)
        return 0;
    // AssignHandle may fire OnChangeObj, whose handler can delete this object.
    AssignHandle(copy);
    return alive ? objHandle_ : 0;
}

void TMapObj::RedrawObject()
{
    RedrawInView(MapView());
}

QRect TMapObj::ObjectArea(TMapView* view) const
{
    const HMAP map = view->GetMapHandle();
    MAPDFRAME frame{};
    // Text objects and never-stored objects are measured by their drawn frame; the others by the
    // object frame.
    const bool found = Local() == L_TEXT || Key() == 0 ? mapObjectViewFrameEx(objHandle_, &frame, MAPPLACE_PLANE)
                                                       : mapObjectFrame(objHandle_, &frame);
    if (!found)
        return {};
    // North-west corner to left and top, south-east to right and bottom.
    double left = frame.X2, top = frame.Y1, right = frame.X1, bottom = frame.Y2;
    if (!PlaneToPicture(map, left, top) || !PlaneToPicture(map, right, bottom))
        return {};
    const double dx = view->MapLeft(), dy = view->MapTop();
    // Each edge is truncated, widened by the margin and shifted to the viewport: picture left
    // 1234.7 with MapLeft 1000 gives 1234 - 40 - 1000 = 194.
    const QRect area(QPoint(TruncToInt(std::trunc(left) - kRedrawMargin - dx),
                            TruncToInt(std::trunc(top) - kRedrawMargin - dy)),
                     QPoint(TruncToInt(std::trunc(right) + kRedrawMargin - dx),
                            TruncToInt(std::trunc(bottom) + kRedrawMargin - dy)));
    // An object wholly off the viewport gives an empty area.
    return area & view->viewport()->rect();
}

void TMapObj::RedrawInView(TMapView* view, bool added)
{
    if (!objHandle_ || !view || !view->GetMapHandle() || !view->MapView() || !view->Rendering())
        return;
    if (mapObjectKey(objHandle_) == 0)
        return;  // never stored: not on the map
    // The highlight is drawn when the view paints this area (code 1).
    const QRect area = ObjectArea(view);
    if (area.isEmpty())
        return;
    if (added)
        view->ObjectAdded(mapGetObjectSiteIdent(view->GetMapHandle(), objHandle_), mapObjectKey(objHandle_), area);
    else
        view->RedrawArea(area);
}

void TMapObj::PaintObject(QPainter& painter, const QRect& rect)
{
    TMapView* view = MapView();
    if (!objHandle_ || !view)
        return;
    const HMAP map = view->GetMapHandle();
    // Phase 1 uses ColorImageUp; phase 2 keeps ColorImage and, for SEL_BLINK3, the inverting mode.
    if (style_ == OS_SELECT && map) {
        QColor color = colorImage_;
        int phaseMode = kModePlain;
        if (blinkPhase_ == 1) {
            color = colorImageUp_;
        } else if (blinkPhase_ >= 2) {
            phaseMode = kModeInvert;
        }
        const int code = Code();
        IMGOBJECT own{int32_t(Bgr(color)), code};
        const IMGLINE line{Bgr(color), kLineThick};
        const IMGSQUARE square{Bgr(color)};
        // By default the object is drawn by its own code in the highlight colour; the cases below
        // replace it for lines and squares.
        PAINTPARM parm{kImageObject, &own, kModePlain};
        const int local = Local();
        const bool lineLike = local == L_LINE || local == L_VECTOR;
        // SEL_COLOR and SEL_BLINK1 trace lines and fill squares; SEL_LINE and SEL_BLINK2 trace
        // both as lines; other localizations keep the default.
        switch (styleSelect_) {
        case SEL_USERFUNC:
            userParm_ = IMGOBJECT{int32_t(Bgr(colorImage_)), code};
            parm = PAINTPARM{kImageObject, &userParm_, kModePlain};
            break;
        case SEL_COLOR:
        case SEL_BLINK1:
            if (lineLike)
                parm = PAINTPARM{kImageLine, &line, kModePlain};
            else if (local == L_SQUARE)
                parm = PAINTPARM{kImageSquare, &square, kModePlain};
            break;
        case SEL_LINE:
        case SEL_BLINK2:
            if (lineLike || local == L_SQUARE)
                parm = PAINTPARM{kImageLine, &line, kModePlain};
            break;
        case SEL_OBJUP:
        case SEL_OBJUPMODE:
        case SEL_BLINK3:
            own.Color = -1;
            if (styleSelect_ == SEL_OBJUPMODE)
                parm.Mode = kModePlain;  // the raster mode of the user drawing
            else if (styleSelect_ == SEL_BLINK3)
                parm.Mode = phaseMode;
            break;
        }
        const double origin[2] = {double(view->MapLeft()), double(view->MapTop())};
        mapViewMapObject(map, &painter, origin, &parm, objHandle_, 2);
    }
    // Handlers get the rect back in map picture coordinates; nothing is emitted without a
    // connection.
    if (isSignalConnected(QMetaMethod::fromSignal(&TMapObj::OnObjPaint)))
        emit OnObjPaint(this, &painter, rect.translated(view->MapLeft(), view->MapTop()));
}

void TMapObj::SetStyle(TObjectStyle style)
{
    if (style == style_)
        return;
    // OS_SELECT hands over to SetStyleSelect, which sets up blinking and redraws; other styles
    // stop blinking and repaint without a highlight.
    style_ = style;
    if (style == OS_SELECT) {
        SetStyleSelect(styleSelect_);
        return;
    }
    blinkPhase_ = 0;
    blinkTimer_.reset();
    if (objHandle_)
        RedrawObject();
}

void TMapObj::SetStyleSelect(TObjectStyleSelect mode)
{
    // The timer is set up whatever the style; BlinkTick ignores ticks until the style is
    // OS_SELECT.
    styleSelect_ = mode;
    switch (mode) {
    case SEL_USERFUNC:
    case SEL_COLOR:
    case SEL_LINE:
        blinkPhase_ = 0;
        blinkTimer_.reset();
        break;
    case SEL_BLINK1:
    case SEL_BLINK2:
    case SEL_BLINK3:
        blinkPhase_ = 1;
        if (!blinkTimer_) {
            blinkTimer_ = std::make_unique<QTimer>();
            // The unique_ptr owns the timer; this object is the connection context.
            connect(blinkTimer_.get(), &QTimer::timeout, this, &TMapObj::BlinkTick);
        }
        blinkTimer_->setInterval(BlinkIntervalMs(interval_));
        // Without a handle the timer stays stopped until AssignHandle restarts it.
        if (objHandle_)
            blinkTimer_->start();
        else
            blinkTimer_->stop();
        break;
    case SEL_OBJUP:
    case SEL_OBJUPMODE:
        break;
    }
    if (objHandle_)
        RedrawObject();
}

int TMapObj::BlinkIntervalMs(float seconds)
{
    // 0.25 s gives 250 ms; 0, NaN or 0.0005 s give 500; 0.0015 s truncates to 1; 5000 s is capped
    // at 3 600 000.
    const double ms = double(seconds) * 1000.0;
    if (!std::isfinite(ms) || ms < 1)
        return kBlinkDefault;
    return ms >= kBlinkLongest ? kBlinkLongest : int(ms);
}

int TMapObj::BlinkInterval() const
{
    return blinkTimer_ ? blinkTimer_->interval() : 0;
}

void TMapObj::SetInterval(float seconds)
{
    // Kept even without a timer; SetStyleSelect applies it when it makes one.
    interval_ = seconds;
    if (blinkTimer_)
        blinkTimer_->setInterval(BlinkIntervalMs(seconds));
}

void TMapObj::BlinkTick()
{
    if (!objHandle_ || style_ != OS_SELECT)
        return;
    // The two blink colours take turns; each turn repaints the object's area.
    blinkPhase_ = blinkPhase_ == 1 ? 2 : 1;
    RedrawObject();
}

void TMapObj::SetColorImage(const QColor& color)
{
    if (color == colorImage_)
        return;
    colorImage_ = color;
    if (objHandle_ && style_ == OS_SELECT)
        RedrawObject();
}

void TMapObj::SetColorImageUp(const QColor& color)
{
    // No repaint: the colour shows at the next phase-1 paint.
    colorImageUp_ = color;
}

int TMapObj::TopScale() const
{
    return objHandle_ ? mapObjectTopScale(objHandle_) : 0;
}

void TMapObj::SetTopScale(int scale)
{
    if (!objHandle_)
        return;
    mapSetObjectTopScale(objHandle_, scale);
    // The visible scale range changed, so the area is repainted unless nothing is shown.
    if (style_ != OS_NOVIEW)
        RedrawObject();
}

int TMapObj::BotScale() const
{
    return objHandle_ ? mapObjectBotScale(objHandle_) : 0;
}

void TMapObj::SetBotScale(int scale)
{
    if (!objHandle_)
        return;
    mapSetObjectBotScale(objHandle_, scale);
    if (style_ != OS_NOVIEW)
        RedrawObject();
}

TPPLACE TMapObj::PlaceOut() const
{
    // Without a handle PP_PLANE is reported, whatever was stored.
    return objHandle_ ? placeOut_ : PP_PLANE;
}

void TMapObj::SetPlaceOut(TPPLACE place)
{
    // Taken only while a handle is held; the metric's point also gets it and may refuse PP_GEO on
    // its own.
    if (!objHandle_ || !IsPlace(place))
        return;
    placeOut_ = place;
    metric_.Point().SetPlaceOut(place);
}

int TMapObj::Key() const
{
    return objHandle_ ? mapObjectKey(objHandle_) : 0;
}

int TMapObj::Code() const
{
    return objHandle_ ? mapObjectCode(objHandle_) : 0;
}

int TMapObj::Local() const
{
    return objHandle_ ? mapObjectLocal(objHandle_) : 0;
}

QString TMapObj::ListName() const
{
    return objHandle_ ? MapText(mapListName(objHandle_)) : QString();
}
