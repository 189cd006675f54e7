// The main window's object information mode: a click picks through the
// dialog library and leaves the chosen object highlighted in red; with the
// zoom mode on as well a click zooms and picks nothing. And the library's
// own messages reaching the user.
#include "Unit1.h"
#include "objkit.h"
#include "program.h"
#include "viewkit.h"

#include "mapobj.h"
#include "mappoint.h"

#include <QAction>
#include <QMessageBox>

#include <memory>

using namespace viewkit;

namespace {

constexpr int kTrackPoint = 12120000;  // a blue dot in the plan classifier

class ObjectInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plan = dir / "plan.map";
        const MAPPLANREC rec = testkit::PlanRecord(2000, 0, 1000);
        const HMAP map = mapCreatePlane(plan.c_str(), testkit::Rsc().c_str(), &rec);
        ASSERT_NE(map, 0);
        key = paintkit::Add(map, {kTrackPoint, LOCAL_MARK, {{900, 100}}});
        mapCloseData(map);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    QWidget* Area() { return form.MapView1->viewport(); }

    QPoint Pixel(double x, double y)
    {
        mapPlaneToPicture(form.MapView1->GetMapHandle(), &x, &y);
        return QPoint(int(x) - form.MapView1->MapLeft(), int(y) - form.MapView1->MapTop());
    }

    int RedNear(QPoint at)
    {
        const QImage image = ScreenPixels(*form.MapView1);
        int n = 0;
        for (int y = at.y() - 3; y <= at.y() + 3; ++y)
            for (int x = at.x() - 3; x <= at.x() + 3; ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    }

    testkit::TempDir dir;
    std::string plan;
    int key = 0;
    TForm1 form;
};

}  // namespace

TEST_F(ObjectInfoTest, AClickPicksTheObjectAndLeavesItRed)
{
    EXPECT_EQ(form.MapObj1->MapView(), form.MapView1);
    EXPECT_EQ(form.MapObj1->Style(), OS_NOVIEW);
    EXPECT_EQ(form.MapObj1->StyleSelect(), SEL_COLOR);
    EXPECT_EQ(form.MapObj1->ColorImage(), QColor(Qt::red));

    form.OpenMap(Q(plan));
    const QPoint at = Pixel(900, 100);
    ASSERT_TRUE(Area()->rect().contains(at));
    ASSERT_EQ(RedNear(at), 0) << "the track point is blue";

    // A click that must not open the pick window.
    bool asked = false;
    const auto clickWithoutPick = [&] {
        std::unique_ptr<QTimer> watch(objkit::AnswerDialog([&](QDialog* d) {
            asked = true;
            d->reject();
        }));
        QTest::mouseClick(Area(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
    };

    // Mode off: a click picks nothing.
    clickWithoutPick();
    EXPECT_FALSE(asked);

    // Mode on: the pick window lists the object by its code; OK leaves it red.
    form.N9->trigger();
    ASSERT_TRUE(form.N9->isChecked());
    QStringList codes;
    objkit::TakeFirstPick(&codes);
    QTest::mouseClick(Area(), Qt::LeftButton, {}, at);
    EXPECT_EQ(codes, QStringList{QString::number(kTrackPoint)});
    EXPECT_EQ(form.MapObj1->Key(), key);
    EXPECT_EQ(form.MapObj1->Style(), OS_SELECT);
    EXPECT_GT(RedNear(at), 0);

    // Both modes: the click zooms; no pick window, the highlight stays.
    form.N4->trigger();
    const int scale = form.MapView1->ViewScale();
    clickWithoutPick();
    EXPECT_FALSE(asked);
    EXPECT_EQ(form.MapView1->ViewScale(), scale / 2);
    EXPECT_EQ(form.MapObj1->Key(), key);
    EXPECT_EQ(form.MapObj1->Style(), OS_SELECT);
}

TEST_F(ObjectInfoTest, LibraryMessagesReachTheUser)
{
    ASSERT_TRUE(objkit::OpenReadOnly(dir.Path(), plan, [&] {
        form.OpenMap(Q(plan));
        return form.MapView1->GetMapHandle() != 0;
    }));
    QString shown;  // the main window shows the library's messages
    objkit::AnswerDialog([&](QDialog* d) {
        if (auto* box = qobject_cast<QMessageBox*>(d))
            shown = box->text();
        d->reject();
    });
    TMapObj& obj = *form.MapObj1;
    obj.CreateObject(0, 0x7FFD7FFD, kTrackPoint, L_MARK);
    form.MapPoint1->SetPoint(900, 100);
    obj.Metric()->AppendPoint(0, *form.MapPoint1->Point());
    EXPECT_EQ(obj.Commit(), 0);
    EXPECT_TRUE(shown.isEmpty()) << "not while the library is in the call";
    QTest::qWait(100);
    EXPECT_TRUE(shown.contains(QStringLiteral("только для чтения"))) << shown.toStdString();
}
