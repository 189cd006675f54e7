// One editable map object: created with a classifier code and localization,
// given points through its metric and a text, committed to the map, shown
// highlighted, or picked on the map through the dialog library.
#pragma once

#include "mapmet.h"
#include "mapobja.h"
#include "mapsem.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;
class QTimer;

class TMapObj : public TMapObjAcces {
    Q_OBJECT
public:
    explicit TMapObj(QObject* owner = nullptr);
    ~TMapObj() override;

    void SetMapView(TMapView* view) override;
    void MapChangeNotify(int code) override;

    // Frees the held object and begins a new empty one of code and
    // localization on site `siteNumber` (0 the document's own map). Returns
    // the handle when the classifier knows the kind, else 0 (the handle is
    // still held). Without a document: 0, nothing else.
    HOBJ CreateObject(int siteNumber, int kind, int code, int local);
    void FreeObject();
    // Holds a copy of `info` (0: a new empty object).
    void AssignHandle(HOBJ info);
    // Stores the object in the map and redraws its area. The object's key,
    // or 0 when nothing was stored (the library's message has reached the
    // user); OnCommit fires only for a stored object.
    int Commit();
    // Sets the text of a contour of a text or pattern object; false when it
    // does not act. A text code page 1251 cannot hold raises
    // cp1251::EncodeError.
    bool PutText(int subject, const QString& text);
    // Adds an attribute (semantic code, value as text); false when refused.
    // A value code page 1251 cannot hold raises cp1251::EncodeError.
    bool AppendSemantic(int code, const QString& value);
    // Lets the user pick an object near the viewport point (x, y) through
    // the dialog library; the handle held afterwards, or 0.
    HOBJ CheckAndSelect(int x, int y, int radius, int mode);

    void RedrawObject();
    // `added`: the object was just stored for the first time.
    void RedrawInView(TMapView* view, bool added = false);
    // Draws the highlight (OS_SELECT) into the painter, whose (0, 0) is the
    // viewport's top-left; then OnObjPaint.
    void PaintObject(QPainter& painter, const QRect& rect);

    TMapMetric* Metric() { return &metric_; }
    TMapSemantic* Semantic() { return &semantic_; }

    TObjectStyle Style() const { return style_; }
    void SetStyle(TObjectStyle style);
    TObjectStyleSelect StyleSelect() const { return styleSelect_; }
    void SetStyleSelect(TObjectStyleSelect mode);
    QColor ColorImage() const { return colorImage_; }
    void SetColorImage(const QColor& color);
    QColor ColorImageUp() const { return colorImageUp_; }
    void SetColorImageUp(const QColor& color);
    // Blink interval in seconds; 0, below 1 ms or not finite: 500 ms; very
    // large values are capped.
    float Interval() const { return interval_; }
    void SetInterval(float seconds);
    // The blink timer's interval in milliseconds (0 while there is none)
    // and the blink phase (0 steady; 1 and 2 take turns while blinking).
    int BlinkInterval() const;
    int BlinkPhase() const { return blinkPhase_; }
    int TopScale() const;
    void SetTopScale(int scale);
    int BotScale() const;
    void SetBotScale(int scale);
    TSemanticStyle SemanticStyle() const { return semantic_.Style(); }
    void SetSemanticStyle(TSemanticStyle style) { semantic_.SetStyle(style); }
    TPPLACE PlaceOut() const;
    void SetPlaceOut(TPPLACE place);

    // 0 or empty without a handle.
    int Key() const;
    int Code() const;
    int Local() const;
    QString ListName() const;

signals:
    void OnObjPaint(QObject* Sender, QPainter* Canvas, const QRect& Rect);
    void OnChangeObj(QObject* Sender);
    void OnCreateNullObj(QObject* Sender);
    void OnFreeObj(QObject* Sender);
    void OnCommit(QObject* Sender);
    void OnDelete(QObject* Sender);
    void OnRollback(QObject* Sender);

private:
    HMAP Document() const;
    // Emits a notify signal; false when a handler deleted this object.
    bool Notify(void (TMapObj::*signal)(QObject*));
    // Frees the held handle and fires OnFreeObj; false when a handler
    // deleted this object.
    bool DropHandle();
    // FreeObject; false when a handler deleted this object.
    bool FreeHeld();
    // The object's area on the view's viewport, with room for its symbol.
    QRect ObjectArea(TMapView* view) const;
    void BlinkTick();
    static int BlinkIntervalMs(float seconds);

    TMapSemantic semantic_;
    TMapMetric metric_;
    TPPLACE placeOut_ = PP_PLANE;
    // {colour, code}: the record the highlight hands the library; owned here.
    IMGOBJECT userParm_{};
    QColor colorImage_{Qt::red};
    QColor colorImageUp_{Qt::blue};
    TObjectStyleSelect styleSelect_ = SEL_COLOR;
    std::unique_ptr<QTimer> blinkTimer_;
    float interval_ = 0;
    int blinkPhase_ = 0;
    TObjectStyle style_ = OS_NOVIEW;
};
