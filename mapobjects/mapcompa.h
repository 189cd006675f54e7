// The base of every non-visual map component: the link to a map view, kept
// valid when the view goes away, and the view's map-change codes passed on.
#pragma once

#include <QObject>
#include <QPointer>

class TMapView;

class TMapComponent : public QObject {
    Q_OBJECT
public:
    // Starts the library and checks its version: may raise EZuvEdozasVersion.
    explicit TMapComponent(QObject* owner = nullptr);
    // Unlinks from the view (OnChangeMapView fires with a null new view).
    ~TMapComponent() override;

    TMapView* MapView() const;
    // Each component kind rebinds what it owns after AttachMapView.
    virtual void SetMapView(TMapView* view) { AttachMapView(view); }

    // Called by the view for every map-change code while linked.
    virtual void MapChangeNotify(int code) { Q_UNUSED(code); }

signals:
    void OnChangeMapView(QObject* Sender, TMapView* OldView, TMapView* NewView);

protected:
    // The view unlinks its components when it goes away.
    friend class TMapViewWindow;

    // Nothing when `view` is the current one; otherwise OnChangeMapView
    // (old, new), unlink from the old view, link to the new one.
    void AttachMapView(TMapView* view);

private:
    QPointer<TMapView> mapView_;
};
