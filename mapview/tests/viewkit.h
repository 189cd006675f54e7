// Helpers of the map view's tests: the painting tests' harbour plan written
// to a file, a shown view over it, and the view's own pixels as the screen
// holds them.
#pragma once

#include "mapcmp.h"
#include "mapcompa.h"
#include "paintkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

namespace viewkit {

// The harbour plan (100 x 100 m at 1:1000, every localization, a raster and
// a matrix) as a file in `dir`; returns its name.
inline std::string WriteHarbour(const testkit::TempDir& dir, const std::string& name = "harbour.map",
                                paintkit::Keys* keys = nullptr)
{
    mapZuvEdozasStart();
    const std::string file = dir / name;
    const MAPPLANREC rec = testkit::PlanRecord(1000, 0, 100);
    const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    EXPECT_NE(map, 0);
    const paintkit::Keys k = paintkit::Fill(map, dir.Path());
    if (keys)
        *keys = k;
    mapCloseData(map);
    return file;
}

// A plain plan of `side` metres at 1:`scale` with a few objects.
inline std::string WritePlan(const testkit::TempDir& dir, const std::string& name, int scale, double side)
{
    mapZuvEdozasStart();
    const std::string file = dir / name;
    const MAPPLANREC rec = testkit::PlanRecord(scale, 0, side);
    const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    EXPECT_NE(map, 0);
    paintkit::Add(map, {31120000, LOCAL_SQUARE, {{0, side / 2}, {side, side / 2}, {side, side}, {0, side}}});
    paintkit::Add(map, {61100000, LOCAL_LINE, {{0, 0}, {side, side}}});
    paintkit::Add(map, {11200000, LOCAL_MARK, {{side / 3, side / 4}}});
    mapCloseData(map);
    return file;
}

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A top-level view of `size` shown on the offscreen screen.
inline std::unique_ptr<TMapView> ShownView(QSize size = {400, 300})
{
    auto view = std::make_unique<TMapView>();
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();
    return view;
}

// What the screen holds for the viewport: the backing store, not a fresh
// paint.
inline QImage ScreenPixels(TMapView& view)
{
    QCoreApplication::processEvents();
    QWidget* window = view.window();
    const QPoint at = view.viewport()->mapTo(window, QPoint(0, 0));
    const QSize size = view.viewport()->size();
    return view.screen()
        ->grabWindow(window->winId(), at.x(), at.y(), size.width(), size.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The library's own drawing of the picture rectangle the viewport shows.
inline QImage Reference(TMapView& view)
{
    const QSize size = view.viewport()->size();
    const int l = view.MapLeft(), t = view.MapTop();
    return paintkit::Render(view.GetMapHandle(), l, t, l + size.width(), t + size.height(), view.BackColor())
        .convertToFormat(QImage::Format_RGB32);
}

// `image` of the viewport with what the view draws over the map fixed to
// the screen (scale bar, north arrow) blotted out, so that the screen can be
// held against the library's own drawing.
inline QImage WithoutOverlay(QImage image, TMapView& view)
{
    QPainter painter(&image);
    const QRect area = view.viewport()->rect();
    if (view.ShowScaleBar())
        painter.fillRect(ScaleBarRect(area), Qt::magenta);
    if (view.ShowNorthArrow())
        painter.fillRect(NorthArrowRect(area), Qt::magenta);
    return image;
}

// A component that writes down every map-change code it is told.
class Recorder : public TMapComponent {
public:
    explicit Recorder(std::vector<std::string>* log) : log_(log) {}
    void MapChangeNotify(int code) override
    {
        log_->push_back(std::to_string(code));
        if (onCode)
            onCode(code);
    }
    std::function<void(int)> onCode;

private:
    std::vector<std::string>* log_;
};

}  // namespace viewkit
