// The survey recording on the survey form, writing through a real map view,
// map point and map object into a plan file, read back through the library.
#include "AfComPort.h"
#include "EventWait.h"
#include "FakeComPort.h"
#include "PtyDevice.h"
#include "boxes.h"
#include "Unit4.h"
#include "mClasBtn.h"
#include "surveyfixture.h"
#include "mapmessages.h"
#include "mapobj.h"
#include "mappoint.h"
#include "nmealogs.h"
#include "projoracle.h"
#include "settings.h"
#include "surveypanel.h"
#include "viewmapwriter.h"
#include "viewkit.h"

#include "AfComPortCore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QAction>
#include <QTimer>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <map>

using namespace viewkit;

namespace {

using testing_boxes::BoxesDuring;

constexpr int kTrack = 12120000, kFix = 11200000, kLabel = 93150000, kLine = 13210000, kSounding = 22100000;
constexpr int kDepth = 4, kDatum = 8, kDraft = 108;

struct Object {
    int code = 0, local = 0;
    std::vector<std::pair<double, double>> points;
    std::string text;
    std::map<int, std::string> semantics;  // fix number, tack, time, quality, satellites, HDOP, depth, its datum, draft
};

std::vector<Object> ReadObjects(HMAP map)
{
    std::vector<int32_t> keys(size_t(mapGetObjectKeys(map, map, nullptr, 0)));
    mapGetObjectKeys(map, map, keys.data(), int(keys.size()));
    std::vector<Object> objects;
    for (int32_t key : keys) {
        const HOBJ o = mapReadObjectByKey(map, map, key);
        Object obj{mapObjectExcode(o), mapObjectLocal(o), {}, testkit::Utf(mapGetText(o, 0)), {}};
        for (int i = 1; i <= mapPointCount(o, 0); ++i) {
            double x = 0, y = 0;
            mapGetPlanePoint(o, i, 0, &x, &y);
            obj.points.emplace_back(x, y);
        }
        for (int code : {100, 101, 102, 103, 104, 105, 4, 8, 108})
            if (const std::string v = mapSemanticValue(o, code); !v.empty())
                obj.semantics[code] = testkit::Utf(v);
        mapFreeObject(o);
        objects.push_back(obj);
    }
    return objects;
}

// A position as the reader reports it: 55°30.123' N and 37°30.567' E, `i`
// hundredths of a minute (18.5 m) north, at `time` on the receiver's date
// 2026-06-01.
TGgaReport North(int i, const std::string& time = "101010.00")
{
    TGgaReport r;
    r.kind = TGgaReport::Kind::Position;
    r.time = time;
    r.quality = 1;
    r.latitude = 55 + (30.123 + 0.01 * i) / 60;
    r.longitude = 37 + 30.567 / 60;
    r.receiverTime = InstantOf(2026, 6, 1, *TimeOfDay(time));
    return r;
}

// hhmmss.ss of a second of the day after 10:10:00.
std::string Second(int s)
{
    const int total = 10 * 3600 + 10 * 60 + s;
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d.00", total / 3600, total / 60 % 60, total % 60);
    return text;
}


std::vector<Object> OfCode(const std::vector<Object>& all, int code)
{
    std::vector<Object> out;
    for (const auto& o : all)
        if (o.code == code)
            out.push_back(o);
    return out;
}

// An empty plan, shown in a view; the survey form on a fake receiver,
// writing through the view.
class Recording : public SurveyOnPlan {
protected:
    void SetUp() override
    {
        mapZuvEdozasStart();
        mapmessages::RouteToErrorReport();
        OpenSurvey();
    }
    void TearDown() override { mapSetMessageHandler(nullptr, nullptr); }

    // A GGA sentence at `minutes` past 55°30' N and 37°30' E (or the
    // hemispheres given).
    void Receive(const char* lat, const char* lon, const char* time = "101010.00", const char* ns = "N",
                 const char* ew = "E")
    {
        port->Deliver(WithChecksum(std::string("$GPGGA,") + time + ",55" + lat + "," + ns + ",037" + lon + "," + ew +
                                   ",1,08,0.9,12.0,M,1.0,M,,") +
                      "\r\n");
        // The position as the sentence's fields give it, for PROJ.
        sent = {(55 + std::stod(lat) / 60) * (ns[0] == 'S' ? -1 : 1), (37 + std::stod(lon) / 60) * (ew[0] == 'W' ? -1 : 1)};
    }
    // Where PROJ puts the last position sent, in the plan's zone 7.
    std::pair<double, double> Chain() { return oracle.Plane(sent.first, sent.second, 7); }
    // Stored plane points against PROJ's: within a centimetre.
    static void ExpectAt(const std::pair<double, double>& stored, const std::pair<double, double>& expected)
    {
        EXPECT_NEAR(stored.first, expected.first, 0.01);
        EXPECT_NEAR(stored.second, expected.second, 0.01);
    }
    ProjOracle oracle;
    std::pair<double, double> sent;
    std::vector<Object> Objects() { return ReadObjects(view->GetMapHandle()); }
    QStringList Fix()
    {
        return BoxesDuring([&] { form->Button2->click(); });
    }
};

}  // namespace

TEST_F(Recording, StartIsRefusedWithoutAMap)
{
    view->MapClose();
    const QStringList said = BoxesDuring([&] { form->Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("Карта не открыта")));
    EXPECT_FALSE(form->Recording());
    EXPECT_FALSE(form->Button2->isEnabled());

    TForm4 unbound(std::make_unique<FakeComPort>());  // no map components at all
    unbound.ComboBox1->setEditText("COM2");
    QCoreApplication::processEvents();
    EXPECT_EQ(BoxesDuring([&] { unbound.Button1->click(); }).size(), 1);
    EXPECT_FALSE(unbound.Recording());
}

// Three fixes on tack "г-1" at 1:10 000: labels 1, 2, 3 ten metres north
// and east; the tack label once, ten metres south and west; lines 1-2 and
// 2-3; attributes on the fix points and lines; the number box shows 4.
TEST_F(Recording, ThreeFixesOfATack)
{
    Receive("30.123", "30.567");
    form->Button1->click();
    EXPECT_TRUE(form->Recording());
    EXPECT_FALSE(form->Button1->isEnabled());
    std::vector<std::pair<double, double>> expected;
    for (const char* lat : {"30.123", "30.223", "30.323"}) {
        Receive(lat, "30.567", "101011.50");
        EXPECT_TRUE(Fix().isEmpty());
        expected.push_back(Chain());
    }
    EXPECT_EQ(form->Edit2->text(), "4");
    EXPECT_EQ(form->Fixes(), 3);
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("оперативок: 3")));

    const auto all = Objects();
    const auto fixes = OfCode(all, kFix), labels = OfCode(all, kLabel), lines = OfCode(all, kLine);
    ASSERT_EQ(fixes.size(), 3u);
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_EQ(lines.size(), 2u);
    // Each fix where PROJ puts the sentence's position; its labels and lines
    // go from the point as stored.
    std::vector<std::pair<double, double>> at;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(fixes[size_t(i)].points.size(), 1u);
        ExpectAt(fixes[size_t(i)].points[0], expected[size_t(i)]);
        at.push_back(fixes[size_t(i)].points[0]);
    }
    EXPECT_EQ(form->Label1->text().toStdString(), rtl::FloatToStr(at[2].first));
    const double d = 10;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fixes[size_t(i)].semantics.at(100), std::to_string(i + 1));
        EXPECT_EQ(fixes[size_t(i)].semantics.at(101), "г-1");
        EXPECT_EQ(fixes[size_t(i)].semantics.at(102).substr(10), "T10:10:11.50Z");
        EXPECT_EQ(fixes[size_t(i)].local, L_MARK);
    }
    // Per fix: its number label, and at the first the tack label.
    EXPECT_EQ(labels[0].text, "1");
    EXPECT_EQ(labels[0].points, (std::vector<std::pair<double, double>>{{at[0].first + d, at[0].second + d},
                                                                        {at[0].first + d, at[0].second + 3 * d}}));
    EXPECT_EQ(labels[1].text, "г-1");
    EXPECT_EQ(labels[1].points, (std::vector<std::pair<double, double>>{{at[0].first - d, at[0].second - d},
                                                                        {at[0].first - d, at[0].second - 3 * d}}));
    EXPECT_EQ(labels[2].text, "2");
    EXPECT_EQ(labels[3].text, "3");
    EXPECT_EQ(lines[0].points, (std::vector<std::pair<double, double>>{at[0], at[1]}));
    EXPECT_EQ(lines[1].points, (std::vector<std::pair<double, double>>{at[1], at[2]}));
    EXPECT_EQ(lines[1].semantics.at(101), "г-1");
    EXPECT_EQ(lines[0].local, L_LINE);
}

// Lines join fixes of one tack only: none from the plane origin for a
// first fix numbered otherwise, none back to the last tack; a number that
// reads 1 but is not "1" draws no tack label but a line within the tack.
TEST_F(Recording, LinesOnlyBetweenFixesOfOneTack)
{
    Receive("30.123", "30.567");
    form->Button1->click();
    form->Edit2->setText("5");
    EXPECT_TRUE(Fix().isEmpty());  // fix 5: no previous fix, no line, no tack label
    EXPECT_TRUE(OfCode(Objects(), kLine).empty());
    EXPECT_EQ(OfCode(Objects(), kLabel).size(), 1u);

    Receive("30.200", "30.567");
    EXPECT_TRUE(Fix().isEmpty());  // fix 6: a line from fix 5
    ASSERT_EQ(OfCode(Objects(), kLine).size(), 1u);

    form->Button3->click();  // tack г-2, number 1
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-2"));
    EXPECT_EQ(form->Edit2->text(), "1");
    EXPECT_FALSE(form->Recording());
    form->Button1->click();
    form->Edit2->setText("2");  // whatever the box says, no line back to г-1
    Receive("30.300", "30.567");
    EXPECT_TRUE(Fix().isEmpty());
    EXPECT_EQ(OfCode(Objects(), kLine).size(), 1u);

    for (const char* one : {" 1", "01"}) {
        form->Edit2->setText(one);
        EXPECT_TRUE(Fix().isEmpty());
    }
    const auto all = Objects();
    EXPECT_EQ(OfCode(all, kLine).size(), 3u);  // " 1" and "01" are not "1": lines within г-2
    for (const auto& label : OfCode(all, kLabel))
        EXPECT_NE(label.text, "г-2");
}

// A tick writes a track point for every position that came since the last
// one, once: a silent receiver writes nothing and raises no box, and two
// positions that came within one tick (a receiver's sentence a little late)
// are both written.
TEST_F(Recording, TrackPointsForEveryNewPositionOnce)
{
    Receive("30.123", "30.567", "101010.00");
    form->Button1->click();
    EXPECT_TRUE(BoxesDuring([&] { form->Timer2Timer(); }).isEmpty());  // came before the start
    EXPECT_TRUE(OfCode(Objects(), kTrack).empty());
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("Нет новых координат")));

    Receive("30.124", "30.568", "101011.00");
    form->Timer2Timer();
    form->Timer2Timer();
    Receive("30.125", "30.569", "101012.00");
    Receive("30.126", "30.570", "101013.00");  // two between ticks: both
    form->Timer2Timer();
    Receive("30.126", "30.570", "101013.00");  // the same receiver time again: not new
    form->Timer2Timer();
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[0].semantics.at(102).substr(10), "T10:10:11.00Z");
    EXPECT_EQ(track[1].semantics.at(102).substr(10), "T10:10:12.00Z");
    EXPECT_EQ(track[2].semantics.at(102).substr(10), "T10:10:13.00Z");
    ExpectAt(track[2].points[0], Chain());
    EXPECT_EQ(form->TrackPoints(), 3);
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("точек пути: 3")));

    port->ReportLineError(CE_IOE);  // unplugged
    EXPECT_TRUE(BoxesDuring([&] { form->Timer2Timer(); }).isEmpty());
    EXPECT_EQ(OfCode(Objects(), kTrack).size(), 3u);
    EXPECT_TRUE(form->Recording());
}

// Everything a fix needs is checked before its first object: a bad code,
// an unreadable or overflowing number, a tack name the map cannot hold, a
// stale position. Nothing is written and the number stays.
TEST_F(Recording, AFixIsAllOrNothing)
{
    Receive("30.123", "30.567");
    form->Button1->click();
    // Each refusal in Russian, naming the box and what it must hold.
    const struct {
        QLineEdit* box;
        const char* text;
        const char* said;
    } cases[] = {
        {form->MapClassEdit2, "11x", "Код точек оперативки: «11x» — не целое число. Нужно: код вида"},
        {form->MapClassEdit3, "", "Код подписей: «» — не целое число. Нужно: код вида"},
        {form->MapClassEdit4, "1.5", "Код линии: «1.5» — не целое число. Нужно: код вида"},
        {form->Edit2, "x", "№ ОМС: «x» — не целое число. Нужно: номер оперативки, целое число."},
        {form->Edit2, "2147483647", "№ ОМС 2147483647: следующий номер не помещается в число"},
        {form->Edit2, "99999999999", "№ ОМС: «99999999999» — слишком большое число."},
        {form->Edit1, "г-\xF0\x9F\x90\x9F", "№ галса: «г-"},  // a character code page 1251 lacks
    };
    for (const auto& c : cases) {
        const QString before = c.box->text(), number = form->Edit2->text();
        c.box->setText(QString::fromUtf8(c.text));
        const QString shownNumber = form->Edit2->text();
        const QStringList said = Fix();
        ASSERT_EQ(said.size(), 1) << c.text;
        EXPECT_TRUE(said[0].startsWith(QString::fromUtf8(c.said))) << said[0].toStdString();
        EXPECT_TRUE(Objects().empty()) << c.text;
        EXPECT_EQ(form->Edit2->text(), shownNumber) << c.text;
        EXPECT_FALSE(form->PreviousFixInTack());
        c.box->setText(before);
        form->Edit2->setText(number);
    }
    EXPECT_TRUE(form->Recording());

    // The receiver went away: no fix at its last position.
    port->ReportLineError(CE_IOE);
    const QStringList said = Fix();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("Нет свежих координат")));
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(form->Edit2->text(), "1");
}

// A map that is closed under the recording stops it, with one word to the
// user; a fix then writes nothing and moves nothing on.
TEST_F(Recording, AMapClosedUnderTheRecordingStopsIt)
{
    Receive("30.123", "30.567");
    form->Button1->click();
    EXPECT_TRUE(Fix().isEmpty());
    const double x = form->PrevFixX();
    view->MapClose();
    QStringList said = BoxesDuring([&] { form->Timer2Timer(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Button2->isEnabled());
    said = BoxesDuring([&] { form->Button2Click(); });
    EXPECT_EQ(said.size(), 1);
    EXPECT_EQ(form->Edit2->text(), "2");
    EXPECT_EQ(form->PrevFixX(), x);
}

// A map opened read-only is said on the recording line as soon as it is
// open, «Начать» is refused saying why (rather than the first point failing),
// and a raw record that cannot be kept beside it does not claim that the
// recording on the map goes on.
TEST_F(Recording, AMapThatCannotBeWrittenIsSaidAndRefusesTheStart)
{
    view->MapClose();
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        // Permission bits do not bind the superuser: open as nobody.
        const bool root = ::geteuid() == 0;
        if (root)
            ::setfsuid(65534);
        const bool opened = view->MapOpen(Q(file), true);
        if (root)
            ::setfsuid(0);
        ASSERT_TRUE(opened);
    }
    const QString readOnly = QStringLiteral("Карта открыта только для чтения");
    EXPECT_TRUE(form->RecordLabel->text().contains(readOnly)) << form->RecordLabel->text().toStdString();

    // The raw record's file cannot be made (a folder stands in its place,
    // for today and tomorrow in UTC, whoever runs the test).
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QDateTime& day : {now, now.addDays(1)})
        std::filesystem::create_directory(dir / ("survey." + day.toString("yyyy-MM-dd").toStdString() + ".nmea"));
    QStringList said = BoxesDuring([&] {
        Receive("30.123", "30.567");
        QTest::qWait(50);
    });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(readOnly)) << said[0].toStdString();
    EXPECT_FALSE(said[0].contains(QStringLiteral("продолжается"))) << said[0].toStdString();

    said = BoxesDuring([&] { form->Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(readOnly)) << said[0].toStdString();
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Button2->isEnabled());
    EXPECT_EQ(form->Edit2->text(), "1");
    EXPECT_TRUE(Objects().empty());
}

// While recording the view keeps the newest track point in sight, unless
// following is switched off; a position off the map is still recorded and
// the form says so.
TEST_F(Recording, TheViewFollowsTheVesselAndOffTheMapIsSaid)
{
    view->SetViewScale(2000);
    view->SetMapLeft(0);
    view->SetMapTop(0);
    Receive("30.123", "30.567", "101011.00");
    form->Button1->click();
    Receive("30.124", "30.567", "101012.00");
    const int left = view->MapLeft(), top = view->MapTop();
    form->FollowVessel->setChecked(false);
    form->Timer2Timer();
    EXPECT_EQ(view->MapLeft(), left);
    EXPECT_EQ(view->MapTop(), top);

    form->FollowVessel->setChecked(true);
    Receive("30.125", "30.567", "101013.00");
    form->Timer2Timer();
    auto [x, y] = Chain();
    ASSERT_EQ(view->ConvertPoint(x, y, PP_PLANE, PP_PICTURE), 0);
    const QSize size = view->viewport()->size();
    EXPECT_GT(x, view->MapLeft());
    EXPECT_LT(x, view->MapLeft() + size.width());
    EXPECT_GT(y, view->MapTop());
    EXPECT_LT(y, view->MapTop() + size.height());
    EXPECT_FALSE(form->RecordLabel->text().contains(QStringLiteral("за границей")));

    Receive("40.000", "30.567", "101014.00");  // 18 km north, off the sheet
    form->Timer2Timer();
    EXPECT_EQ(OfCode(Objects(), kTrack).size(), 3u);
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("за границей карты")));
}

// F5, F6 and F8 work on the survey form and on the main window.
TEST_F(Recording, KeysStartFixAndFinish)
{
    QWidget main;
    TMapView onMain(&main);
    TForm4 keyed(std::make_unique<FakeComPort>());
    keyed.SetMapComponents(&onMain, &point, &obj);
    auto shortcutsOf = [](QWidget* w) {
        QStringList keys;
        for (QAction* a : w->actions())
            if (!a->shortcut().isEmpty())
                keys << a->shortcut().toString();
        keys.sort();
        return keys;
    };
    EXPECT_EQ(shortcutsOf(&keyed), (QStringList{"F5", "F6", "F7", "F8"}));
    EXPECT_EQ(shortcutsOf(&main), (QStringList{"F5", "F6", "F7", "F8"}));

    Receive("30.123", "30.567");
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_TRUE(form->Recording());
    EXPECT_TRUE(BoxesDuring([&] { QTest::keyClick(form.get(), Qt::Key_F6); }).isEmpty());
    EXPECT_EQ(form->Fixes(), 1);
    QTest::keyClick(form.get(), Qt::Key_F8);
    EXPECT_FALSE(form->Recording());
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-2"));
}

// A GGA sentence whose checksum is right but whose position field has
// another shape is no position: the recording goes on at the next good one
// and the form says the sentence was unreadable.
TEST_F(Recording, AnUnreadableSentenceIsSkippedAndTheRecordingGoesOn)
{
    Receive("30.123", "30.567", "101010.00");
    form->Button1->click();
    Receive("30.124", "30.567", "101011.00");
    form->Timer2Timer();
    port->Deliver(WithChecksum("$GPGGA,101012.00,5530.125,N,3730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n");
    EXPECT_TRUE(form->StatusLabel->text().contains(QStringLiteral("Нечитаемое предложение GGA")))
        << form->StatusLabel->text().toStdString();
    EXPECT_TRUE(BoxesDuring([&] { form->Timer2Timer(); }).isEmpty());
    EXPECT_TRUE(form->Recording());
    EXPECT_EQ(form->LatitudeText(), "5530 7.44");
    Receive("30.126", "30.567", "101013.00");
    EXPECT_TRUE(BoxesDuring([&] { form->Timer2Timer(); }).isEmpty());
    EXPECT_EQ(OfCode(Objects(), kTrack).size(), 2u);
    EXPECT_TRUE(form->Recording());
}

// Another map opened in the view while recording stops the recording and
// says so; the last fix is forgotten, so the next fix draws no line from
// the old map.
TEST_F(Recording, AnotherMapOpenedStopsTheRecordingAndForgetsTheLastFix)
{
    const std::string other = dir / "other.map";
    MAPPLANREC rec = testkit::PlanRecord(10000, 0, 1000);
    rec.Sheet.Corner[0] = {6150000, 7400000};
    rec.Sheet.Corner[1] = {6160000, 7400000};
    rec.Sheet.Corner[2] = {6160000, 7410000};
    rec.Sheet.Corner[3] = {6150000, 7410000};
    mapCloseData(mapCreatePlane(other.c_str(), testkit::Rsc().c_str(), &rec));

    Receive("30.123", "30.567", "101010.00");
    form->Button1->click();
    EXPECT_TRUE(Fix().isEmpty());
    const QStringList said = BoxesDuring([&] { ASSERT_TRUE(view->MapOpen(Q(other), true)); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0], QStringLiteral("Запись остановлена: открыта другая карта"));
    EXPECT_FALSE(form->Recording());
    EXPECT_FALSE(form->PreviousFixInTack());
    Receive("30.124", "30.567", "101011.00");
    form->Timer2Timer();
    EXPECT_TRUE(Objects().empty()) << "no track point went into the new map";

    form->Button1->click();
    Receive("30.125", "30.567", "101012.00");
    EXPECT_TRUE(Fix().isEmpty());  // fix 2 of the tack, on the new map
    EXPECT_EQ(form->Edit2->text(), "3");
    EXPECT_TRUE(OfCode(Objects(), kLine).empty()) << "a line from the other map's fix";
    EXPECT_EQ(OfCode(Objects(), kFix).size(), 1u);
}

// A code the open map's classifier lacks (a dropped digit; a point kind
// for the line) refuses the start or the fix, naming its box; nothing is
// written.
TEST_F(Recording, CodesTheClassifierLacksAreRefused)
{
    Receive("30.123", "30.567");
    form->MapClassEdit1->setText("1212000");
    QStringList said = BoxesDuring([&] { form->Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Код точек пути: в классификаторе карты нет вида точечного с кодом 1212000")))
        << said[0].toStdString();
    EXPECT_FALSE(form->Recording());

    form->MapClassEdit1->setText("12120000");
    form->Button1->click();
    ASSERT_TRUE(form->Recording());
    form->MapClassEdit4->setText("11200000");  // a point kind, not a line
    said = Fix();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Код линии:"))) << said[0].toStdString();
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(form->Edit2->text(), "1");

    form->MapClassEdit4->setText("13210000");
    form->MapClassEdit1->setText("1212000");  // changed while recording
    Receive("30.124", "30.567", "101011.00");
    said = BoxesDuring([&] { form->Timer2Timer(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("Код точек пути"))) << said[0].toStdString();
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(Objects().empty());
}

// The map file deleted or renamed under the recording: the next tick with
// a position stops it and offers to save the open map under a new name;
// the saved copy holds everything recorded and is the map from then on.
TEST_F(Recording, AMapFileDeletedOrRenamedStopsTheRecordingAndCanBeSaved)
{
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        const std::string saved = dir / (rename ? "saved-after-rename.map" : "saved-after-delete.map");
        form->ChooseCopyName = [&](const QString&) { return Q(saved); };
        Receive("30.123", "30.567", "101010.00");
        form->Button1->click();
        const size_t before = Objects().size();
        for (const char* time : {"101011.00", "101012.00"}) {
            Receive("30.124", "30.567", time);
            form->Timer2Timer();
        }
        EXPECT_TRUE(Fix().isEmpty());
        const std::string current = view->MapFileName().toStdString();
        if (rename)
            std::filesystem::rename(current, dir / "moved.map");
        else
            std::filesystem::remove(current);

        QStringList asked;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Сохранить..."))
                    return b->click();
            box->accept();
        });
        answer.start(5);
        Receive("30.125", "30.567", "101013.00");
        form->Timer2Timer();
        answer.stop();
        ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
        EXPECT_TRUE(asked[0].contains(QStringLiteral("удалён или переименован"))) << asked[0].toStdString();
        EXPECT_FALSE(form->Recording());
        EXPECT_EQ(view->MapFileName().toStdString(), saved);
        const auto all = Objects();
        // Two track points and the fix's point and number label; at fix 1
        // the tack label, at fix 2 the line from fix 1, which the copy holds
        // (the copy goes on from its last fix).
        EXPECT_EQ(all.size(), before + 2 + 3);
        EXPECT_EQ(form->Edit2->text(), rename ? "3" : "2");
        if (rename)
            std::filesystem::remove(dir / "moved.map");
    }
}

// The recording lives in a class without widgets: fed positions and the
// receiver's state, it records ticks and fixes through the view's
// components, numbers them, names the next tack, and stops on a map switch,
// telling its watchers.
TEST_F(Recording, TheRecorderWorksWithoutTheForm)
{
    ViewMapWriter writer(view.get(), &point, &obj);
    SurveyRecorder recorder;
    recorder.SetMapWriter(&writer);
    int changes = 0;
    QStringList said;
    QObject::connect(&recorder, &SurveyRecorder::Changed, [&] { ++changes; });
    QObject::connect(&recorder, &SurveyRecorder::Said, [&](const QString& text) { said << text; });
    recorder.SetReceiverState(true, false);
    recorder.Start();
    EXPECT_TRUE(recorder.Recording());
    recorder.PositionReceived(North(0, "101010.00"));
    recorder.Tick();
    recorder.Tick();  // no new position: nothing written twice
    EXPECT_EQ(recorder.TrackPoints(), 1);
    recorder.Fix();
    recorder.PositionReceived(North(1, "101011.00"));
    recorder.Fix();
    EXPECT_EQ(recorder.FixNumberText(), "3");
    const auto all = Objects();
    EXPECT_EQ(OfCode(all, kTrack).size(), 1u);
    EXPECT_EQ(OfCode(all, kFix).size(), 2u);
    EXPECT_EQ(OfCode(all, kLine).size(), 1u);
    EXPECT_EQ(OfCode(all, kTrack)[0].semantics.at(102), "2026-06-01T10:10:10.00Z");

    recorder.FinishTack();
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(recorder.TackName(), QStringLiteral("г-2"));
    EXPECT_EQ(recorder.FixNumberText(), "1");

    recorder.Start();
    view->MapClose();
    QCoreApplication::processEvents();
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(said, QStringList{QStringLiteral("Запись остановлена: карта закрыта")});
    EXPECT_GT(changes, 5);
}

namespace {

// A map writer over a bare handle of the library, with no window anywhere:
// what a tool that records without a screen would give the recorder.
class BareMapWriter : public SurveyMapWriter {
public:
    explicit BareMapWriter(HMAP map) : map_(map) {}
    HMAP Map() const override { return map_; }
    int Write(const SurveyObject& o) override
    {
        const HOBJ h = mapCreateObject(map_, 1, 0, 0);
        int key = mapRegisterObject(h, o.code, o.local) != 0;
        for (const auto& [x, y] : o.points)
            key = key && mapAppendPointPlane(h, x, y, 0);
        if (o.hasText)
            key = key && mapPutText(h, testkit::Cp(o.text.toStdString()).c_str(), 0);
        for (const auto& [code, value] : o.semantics)
            if (!value.isEmpty())
                key = key && mapAppendSemantic(h, code, testkit::Cp(value.toStdString()).c_str());
        key = key ? mapCommitWithPlace(h) : 0;
        mapFreeObject(h);
        ++writes;
        return key;
    }
    void Reopen(const QString&) override {}
    void Switched() { emit Closing(); }
    int writes = 0;

private:
    HMAP map_;
};

}  // namespace

// The recorder needs a map and a writer, not a view: on a bare handle it
// records track points where PROJ puts the positions, a fix of several
// objects as one batch, and stops when the writer says the map is switched.
TEST_F(Recording, TheRecorderWritesOnAMapWithoutAView)
{
    view->MapClose();
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
    {
        BareMapWriter writer(map);
        SurveyRecorder recorder;
        recorder.SetMapWriter(&writer);
        QStringList said;
        QObject::connect(&recorder, &SurveyRecorder::Said, [&](const QString& text) { said << text; });
        recorder.SetReceiverState(true, false);
        recorder.Start();
        ASSERT_TRUE(recorder.Recording());
        std::vector<std::pair<double, double>> expected;
        for (int i = 0; i < 4; ++i) {
            const TGgaReport r = North(i, Second(i));
            recorder.PositionReceived(r);
            recorder.Tick();
            expected.push_back(oracle.Plane(r.latitude, r.longitude, 7));
            // The first fix: its point, number and the tack's name; the
            // second: its point, number and the line from the first.
            if (i == 0 || i == 3)
                recorder.Fix();
        }
        EXPECT_EQ(recorder.TrackPoints(), 4);
        EXPECT_EQ(recorder.Fixes(), 2);
        EXPECT_EQ(writer.writes, 4 + 3 + 3);
        EXPECT_TRUE(said.isEmpty()) << said.join('|').toStdString();

        const auto all = ReadObjects(map);
        const auto track = OfCode(all, kTrack);
        ASSERT_EQ(track.size(), 4u);
        for (size_t i = 0; i < expected.size(); ++i)
            ExpectAt(track[i].points.front(), expected[i]);
        EXPECT_EQ(OfCode(all, kFix).size(), 2u);
        EXPECT_EQ(OfCode(all, kLine).size(), 1u);
        EXPECT_EQ(OfCode(all, kLabel).size(), 3u) << "the two numbers and the tack's name";

        writer.Switched();
        QCoreApplication::processEvents();
        EXPECT_FALSE(recorder.Recording());
        recorder.SetMapWriter(nullptr);
    }
    mapCloseData(map);
}

// ---------------------------------------------------------------- the receiver's solution

namespace {

// The text of the form's control named `name`, read through the
// accessibility interface as a screen reader reads it.
QString AccessibleText(QWidget* form, const QString& name)
{
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(form)};
    while (!pending.empty()) {
        QAccessibleInterface* at = pending.back();
        pending.pop_back();
        if (!at)
            continue;
        if (at->text(QAccessible::Name) == name && at->role() == QAccessible::EditableText)
            return at->text(QAccessible::Value);
        for (int i = 0; i < at->childCount(); ++i)
            pending.push_back(at->child(i));
    }
    ADD_FAILURE() << "no box named " << name.toStdString();
    return {};
}

// The epochs of the RTK rover's capture: an RMC and a GGA each.
std::vector<std::string> QualityEpochs()
{
    std::ifstream in(LOTVEL_QUALITY_CAPTURE, std::ios::binary);
    std::vector<std::string> epochs;
    std::string rmc, gga;
    while (std::getline(in, rmc) && std::getline(in, gga))
        epochs.push_back(rmc + "\n" + gga + "\n");
    return epochs;
}

// The survey form on the real port, reading a pseudo terminal as COM n and
// writing through the fixture's view.
struct LiveForm {
    LiveForm(int comNumber, TMapView* view, TMapPoint* point, TMapObj* obj, int baudIndex = 0)
        : pty(std::make_unique<PtyDevice>(comNumber)), form(std::make_unique<TAfComPort>())
    {
        form.Timer1->setInterval(200);
        form.SpeedBox->setCurrentIndex(baudIndex);
        form.SetMapComponents(view, point, obj);
        form.ComboBox1->setEditText(QStringLiteral("COM%1").arg(comNumber));
        QCoreApplication::processEvents();
    }
    std::unique_ptr<PtyDevice> pty;
    TForm4 form;
};

}  // namespace

// An RTK rover's capture (quality 1, 2, 4, 5 and 0, dated by its RMC across
// midnight) played through a pseudo terminal: the form shows each quality,
// satellites, HDOP and age of corrections (read through the accessibility
// interface), and every track point and fix carries them with the
// receiver's date. With «Не ниже: RTK фикс.» nothing is written while the
// quality is lower, a fix is refused saying why, each drop is shown at once
// and alerted once, and the seconds lost are counted. The choice is kept
// between runs.
TEST_F(Recording, TheReceiversSolutionIsShownRecordedAndJudged)
{
    rtl::UserSettings()->remove("survey");
    LiveForm live(31, view.get(), &point, &obj);
    TForm4& f = live.form;
    ASSERT_TRUE(f.Receiving());
    EXPECT_EQ(live.pty->Read(4, 5000), "AT\r\n");
    int alerts = 0;
    QObject::connect(f.Recorder(), &SurveyRecorder::QualityDropped, [&] { ++alerts; });
    const std::vector<std::string> epochs = QualityEpochs();
    ASSERT_EQ(epochs.size(), 13u);
    struct Shown {
        int quality;
        const char *name, *satellites, *hdop, *age;
    };
    const Shown shown[] = {
        {1, "GPS", "8", "1.2", "—"},         {1, "GPS", "8", "1.1", "—"},
        {2, "DGPS", "9", "0.9", "3.0 с"},    {2, "DGPS", "9", "0.9", "4.0 с"},
        {4, "RTK фикс.", "14", "0.6", "1.0 с"}, {4, "RTK фикс.", "14", "0.6", "1.0 с"},
        {4, "RTK фикс.", "15", "0.5", "2.0 с"}, {5, "RTK плав.", "13", "0.8", "1.0 с"},
        {5, "RTK плав.", "12", "0.8", "2.0 с"}, {0, "нет", "0", "99.99", "—"},
        {0, "нет", "0", "99.99", "—"},       {4, "RTK фикс.", "14", "0.6", "1.0 с"},
        {4, "RTK фикс.", "14", "0.6", "1.0 с"}};
    // Plays one epoch and waits until the form has taken its GGA.
    auto play = [&](size_t i) {
        const std::string time = epochs[i].substr(epochs[i].find("GGA,") + 4, 9);
        live.pty->Write(epochs[i]);
        ASSERT_TRUE(WaitFor([&] { return f.Recorder()->HasFix() && f.Recorder()->LastFix().time == time; }))
            << "epoch " << i;
    };

    // Any fix: a point for every epoch with a position, a fix at RTK.
    f.Button1->click();
    f.Timer2->setInterval(3600 * 1000);  // the test ticks
    for (size_t i = 0; i < epochs.size(); ++i) {
        play(i);
        EXPECT_EQ(AccessibleText(&f, QStringLiteral("Качество")), QString::fromUtf8(shown[i].name)) << i;
        EXPECT_EQ(AccessibleText(&f, QStringLiteral("Спутники")), QString::fromUtf8(shown[i].satellites)) << i;
        EXPECT_EQ(AccessibleText(&f, QStringLiteral("HDOP")), QString::fromUtf8(shown[i].hdop)) << i;
        EXPECT_EQ(AccessibleText(&f, QStringLiteral("Возраст поправок")), QString::fromUtf8(shown[i].age)) << i;
        f.Timer2Timer();
        if (i == 4) {
            EXPECT_TRUE(BoxesDuring([&] { f.Button2->click(); }).isEmpty());
        }
    }
    // A receiver that has no fix is a drop below any fix as well.
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(f.Recorder()->SecondsLost(), 2);
    auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 11u);
    size_t at = 0;
    for (size_t i = 0; i < epochs.size(); ++i) {
        if (shown[i].quality == 0)
            continue;
        const auto& p = track[at++].semantics;
        EXPECT_EQ(p.at(103), std::to_string(shown[i].quality)) << i;
        EXPECT_EQ(p.at(104), std::to_string(std::stoi(shown[i].satellites))) << i;
        EXPECT_EQ(p.at(105), shown[i].hdop) << i;
    }
    EXPECT_EQ(track[0].semantics.at(102), "2024-06-01T23:59:50.00Z");
    EXPECT_EQ(track[8].semantics.at(102), "2024-06-01T23:59:58.00Z");
    EXPECT_EQ(track[9].semantics.at(102), "2024-06-02T00:00:01.00Z");
    const auto fixes = OfCode(Objects(), kFix);
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].semantics.at(102), "2024-06-01T23:59:54.00Z");
    EXPECT_EQ(fixes[0].semantics.at(103), "4");
    EXPECT_EQ(fixes[0].semantics.at(104), "14");
    EXPECT_EQ(fixes[0].semantics.at(105), "0.6");
    // The receiver's date, two years off the clock: said.
    EXPECT_TRUE(f.DateLabel->text().startsWith(QStringLiteral("дата: приёмник 2024-06-02 — на часах компьютера ")))
        << f.DateLabel->text().toStdString();

    // «Не ниже: RTK фикс.»: only the RTK fixed epochs.
    f.Button3->click();
    f.LowestQualityBox->setCurrentIndex(f.LowestQualityBox->findText(QStringLiteral("RTK фикс.")));
    f.Button1->click();
    f.Timer2->setInterval(3600 * 1000);
    alerts = 0;
    for (size_t i = 0; i < epochs.size(); ++i) {
        play(i);
        const bool below = shown[i].quality != 4;
        // The drop is shown at once, before any tick.
        EXPECT_EQ(f.Recorder()->QualityBelow(), below) << i;
        EXPECT_EQ(!f.QualityEdit->styleSheet().isEmpty(), below) << i;
        EXPECT_EQ(f.RecordLabel->text().contains(QStringLiteral("ниже «RTK фикс.»: точки не записываются")), below)
            << i;
        f.Timer2Timer();
        if (i == 2) {
            const QStringList said = BoxesDuring([&] { f.Button2->click(); });
            ASSERT_EQ(said.size(), 1u);
            EXPECT_TRUE(said[0].contains(QStringLiteral("Качество решения «DGPS» ниже «RTK фикс.»: оперативка не записана")))
                << said[0].toStdString();
        }
    }
    track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 11u + 5u);
    for (size_t i = 11; i < track.size(); ++i)
        EXPECT_EQ(track[i].semantics.at(103), "4");
    EXPECT_EQ(OfCode(Objects(), kFix).size(), 1u);
    EXPECT_EQ(alerts, 2);  // GPS at the start, RTK float after fixed
    EXPECT_EQ(f.Recorder()->QualityDrops(), 2);
    EXPECT_EQ(f.Recorder()->SecondsLost(), 8);
    EXPECT_TRUE(f.RecordLabel->text().contains(QStringLiteral("потеряно по качеству: 8 с")));

    // Kept between runs.
    TForm4 next(std::make_unique<FakeComPort>());
    EXPECT_EQ(next.LowestQualityBox->currentText(), QStringLiteral("RTK фикс."));
    EXPECT_EQ(next.Recorder()->LowestQuality(), 5);
    rtl::UserSettings()->remove("survey");
}

// The receiver's date when it sends RMC or ZDA, the computer's when it
// sends only GGA; the form says which.
TEST_F(Recording, TheDateComesFromTheReceiverWhenItSendsOne)
{
    Receive("30.123", "30.567", "101010.00");
    EXPECT_EQ(form->DateLabel->text(), QStringLiteral("дата: часы компьютера"));
    form->Button1->click();
    Receive("30.124", "30.567", "101011.00");
    form->Timer2Timer();
    // The RMC of today (as the clock has it): the receiver's, nothing more said.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    port->Deliver(WithChecksum("$GPRMC," + now.toString("hhmmss").toStdString() + ".00,A,5530.125,N,03730.567,E,0.1,0.0," +
                               now.toString("ddMMyy").toStdString() + ",,,A") +
                  "\r\n");
    Receive("30.125", "30.567", (now.toString("hhmmss") + ".00").toLatin1().constData());
    EXPECT_EQ(form->DateLabel->text(), QStringLiteral("дата: приёмник"));
    form->Timer2Timer();
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track[1].semantics.at(102).substr(0, 19), now.toString("yyyy-MM-ddThh:mm:ss").toStdString());
    EXPECT_EQ(track[1].semantics.at(103), "1");
    EXPECT_EQ(track[1].semantics.at(104), "8");
    EXPECT_EQ(track[1].semantics.at(105), "0.9");
}

// A receiver that drops off the bus while recording: the port keeps COM n
// and retries; the form says it reconnects; nothing is written for the
// gap; once the terminal is back behind the same link the recording goes
// on by itself with fresh positions at the chosen speed, and the gap's
// length is shown.
// A depth goes with a position by when each came to the port, however late
// a busy GUI thread reads them: a receiver and a sounder on one pseudo
// terminal, the GUI thread held for 3.3 s while a DBT and then a GGA come.
TEST_F(Recording, DepthsArePairedByWhenTheyCameNotWhenTheyWereRead)
{
    using namespace std::chrono;
    rtl::UserSettings()->remove("survey");
    LiveForm live(47, view.get(), &point, &obj);
    TForm4& f = live.form;
    ASSERT_TRUE(f.Receiving());
    f.Button1->click();
    ASSERT_TRUE(f.Recording());
    const struct {
        int gga;  // ms after the DBT
        const char* depth;
    } cases[] = {{1000, "2.10"}, {2000, ""}, {2800, ""}};
    int second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gga);
        const std::string time = Second(second += 5);
        const std::string dbt = WithChecksum("$SDDBT,6.9,f,2." + std::to_string(c.gga / 100) + ",M,1.1,F") + "\r\n";
        const std::string gga = WithChecksum("$GPGGA," + time + ",5530.123,N,03730.567,E,4,12,0.6,12.0,M,1.0,M,1.0,0001") +
                                "\r\n";
        const int before = f.TrackPoints();
        const auto t0 = system_clock::now();
        std::thread device([&] {
            std::this_thread::sleep_until(t0 + milliseconds(200));
            live.pty->Write(dbt);
            std::this_thread::sleep_until(t0 + milliseconds(200 + c.gga));
            live.pty->Write(gga);
        });
        std::this_thread::sleep_until(t0 + milliseconds(3300));  // the GUI thread busy
        device.join();
        ASSERT_TRUE(WaitFor([&] { return f.TrackPoints() == before + 1; }, 3000));
        const auto track = OfCode(Objects(), kTrack);
        const auto& sem = track.back().semantics;
        EXPECT_EQ(sem.at(102).substr(11, 8), time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2));
        EXPECT_EQ(sem.count(kDepth) ? sem.at(kDepth) : "", c.depth);
    }
}

TEST_F(Recording, AReceiverBackOnItsLinkIsRecordedAgainWithoutTheGap)
{
    rtl::UserSettings()->remove("survey");
    LiveForm live(32, view.get(), &point, &obj, 1);  // 9600 baud
    TForm4& f = live.form;
    ASSERT_TRUE(f.Receiving());
    EXPECT_EQ(live.pty->Speed(), unsigned(B9600));
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60);
    auto epoch = [&](int second) {
        const QDateTime t = start.addSecs(second);
        const std::string time = t.toString("hhmmss").toStdString() + ".00";
        const std::string lat = "5530." + std::to_string(100 + second);
        return WithChecksum("$GNRMC," + time + ",A," + lat + ",N,03730.567,E,0.1,0.0," +
                            t.toString("ddMMyy").toStdString() + ",,,A") +
               "\r\n" + WithChecksum("$GNGGA," + time + "," + lat + ",N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
    };
    f.Button1->click();
    ASSERT_TRUE(f.Recording());
    for (int second = 0; second < 3; ++second) {
        const int before = f.TrackPoints();
        live.pty->Write(epoch(second));
        ASSERT_TRUE(WaitFor([&] { return f.TrackPoints() == before + 1; }, 3000)) << second;
    }

    live.pty.reset();  // pulled out: the link leads nowhere
    ASSERT_TRUE(WaitFor([&] { return f.StatusLabel->text() == QStringLiteral("Приёмник отключён, переподключение…"); }));
    const int written = f.TrackPoints();
    WaitFor([] { return false; }, 5000);
    EXPECT_EQ(f.TrackPoints(), written);
    EXPECT_TRUE(f.Recording());
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Приёмник отключён, переподключение…"));
    EXPECT_TRUE(f.RecordLabel->text().contains(QStringLiteral("Приёмник отключён: точки пути не записываются")))
        << f.RecordLabel->text().toStdString();

    live.pty = std::make_unique<PtyDevice>(32);  // plugged in again, same link
    ASSERT_TRUE(WaitFor([&] { return f.AfComPort1->IsOpen(); }, 3000));
    EXPECT_EQ(live.pty->Speed(), unsigned(B9600));
    EXPECT_EQ(live.pty->Read(4, 300), "");  // no probe: the same receiver
    for (int second = 9; second < 12; ++second) {
        const int before = f.TrackPoints();
        live.pty->Write(epoch(second));
        ASSERT_TRUE(WaitFor([&] { return f.TrackPoints() == before + 1; }, 3000)) << second;
    }
    EXPECT_TRUE(f.Recording());
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 6u);
    for (size_t i = 0; i < track.size(); ++i) {
        const int second = i < 3 ? int(i) : int(i) + 6;
        EXPECT_EQ(track[i].semantics.at(102).substr(0, 19),
                  start.addSecs(second).toString("yyyy-MM-ddThh:mm:ss").toStdString())
            << i;
    }
    const double gap = f.Recorder()->LastGap().count() / 1000.0;
    EXPECT_GE(gap, 5.0);
    EXPECT_LT(gap, 9.0);
    EXPECT_TRUE(f.RecordLabel->text().contains(QStringLiteral("Перерыв связи с приёмником: ")))
        << f.RecordLabel->text().toStdString();
    rtl::UserSettings()->remove("survey");
}

// A depth goes with a position only when it came at most 1.5 s before it;
// otherwise the point has no depth at all (never 0, never an older one), and
// a depth sentence without a depth (the bottom lost) since then leaves it
// without one too.
// Below the surface: DBS as it is, DPT plus a zero or positive offset, DBT
// and DPT with a negative offset plus the operator's draft.
TEST_F(Recording, DepthsGoWithThePositionsTheyCameJustBefore)
{
    using K = TDepthReading::Kind;
    using ms = std::chrono::milliseconds;
    ViewMapWriter writer(view.get(), &point, &obj);
    SurveyRecorder recorder;
    recorder.SetMapWriter(&writer);
    recorder.SetReceiverState(true, false);
    recorder.SetDraft(0.35);
    recorder.Start();
    using Depths = std::vector<std::pair<std::optional<TDepthReading>, int>>;
    const struct {
        Depths depths;  // each with the ms it came before the position (negative: after)
        const char* expected;
        const char* draft;
    } cases[] = {
        {{{TDepthReading{K::BelowTransducer, 2.4, {}}, 1500}}, "2.75", "0.35"},
        {{{TDepthReading{K::BelowTransducer, 2.5, {}}, 1501}}, "", ""},
        {{{TDepthReading{K::BelowTransducer, 2.6, {}}, 0}}, "2.95", "0.35"},
        {{{TDepthReading{K::BelowTransducer, 2.7, {}}, -10}}, "", ""},  // came after it
        {{}, "", ""},                                                   // the last one is 3 s old by now
        {{{TDepthReading{K::WithOffset, 14.7, 0.45}, 200}}, "15.15", "0.45"},
        {{{TDepthReading{K::WithOffset, 2.2, 0.0}, 200}}, "2.20", "0.00"},
        {{{TDepthReading{K::WithOffset, 3.6, -1.2}, 200}}, "3.95", "0.35"},
        {{{TDepthReading{K::BelowSurface, 2.9, {}}, 200}}, "2.90", ""},
        // $SDDBT,,f,,M,,F after a depth: the bottom is lost.
        {{{TDepthReading{K::BelowTransducer, 4.1, {}}, 400}, {std::nullopt, 200}}, "", ""},
        {{{std::nullopt, 400}, {TDepthReading{K::BelowTransducer, 4.2, {}}, 200}}, "4.55", "0.35"},
    };
    auto t = SurveyRecorder::Clock::now();
    int i = 0;
    for (const auto& c : cases) {
        t += ms(3000);
        for (const auto& [depth, before] : c.depths)
            recorder.DepthReceived(depth, t - ms(before));
        recorder.PositionReceived(North(i * 4, Second(3 * i)), t);
        recorder.Tick();
        ++i;
    }
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), std::size(cases));
    for (size_t k = 0; k < track.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& sem = track[k].semantics;
        EXPECT_EQ(sem.count(kDepth) ? sem.at(kDepth) : "", cases[k].expected);
        EXPECT_EQ(sem.count(kDraft) ? sem.at(kDraft) : "", cases[k].draft);
    }
    EXPECT_EQ(recorder.TrackPointsWithoutDepth(), 4);
    // Positions 3 s apart: no depth is placed between them on the track but
    // the one that came with a position, which lies there.
    const auto soundings = OfCode(Objects(), kSounding);
    ASSERT_EQ(soundings.size(), 1u);
    EXPECT_EQ(soundings[0].points, track[2].points);
    EXPECT_EQ(soundings[0].semantics.at(kDepth), "2.95");
    EXPECT_EQ(soundings[0].semantics.at(102), "2026-06-01T10:10:06.00Z");
}

// Soundings along the track at most every 3 mm of the map (30 m at
// 1:10 000) from the last one, and at every fix; the fix's counts for the
// A depth lies on the track where the vessel was when it came: between the
// positions around it, by time. Soundings along the track are kept at most
// every 3 mm of the map (30 m at 1:10 000) from the last one; a fix has a
// sounding of its own where it was taken.
TEST_F(Recording, SoundingsWhereTheDepthsCameEveryThreeMillimetresOfTheMapAndAtFixes)
{
    ViewMapWriter writer(view.get(), &point, &obj);
    SurveyRecorder recorder;
    recorder.SetMapWriter(&writer);
    recorder.SetReceiverState(true, false);
    recorder.Start();
    const auto t0 = SurveyRecorder::Clock::now();
    // A depth that tells when it came: 5 m and a centimetre every 100 ms.
    auto depthAt = [](int ms) { return TDepthReading{TDepthReading::Kind::BelowSurface, 5.0 + ms / 10000.0, {}}; };
    // Positions a second and 18.5 m apart; a depth every 200 ms between them.
    for (int i = 0; i < 12; ++i) {
        recorder.PositionReceived(North(i, Second(i)), t0 + std::chrono::seconds(i));
        recorder.Tick();
        if (i == 5)
            recorder.Fix();
        for (int ms = 200; ms <= 1000; ms += 200)
            recorder.DepthReceived(depthAt(i * 1000 + ms), t0 + std::chrono::milliseconds(i * 1000 + ms));
    }
    const auto all = Objects();
    const auto track = OfCode(all, kTrack);
    const auto fixes = OfCode(all, kFix);
    ASSERT_EQ(track.size(), 12u);
    ASSERT_EQ(fixes.size(), 1u);
    int alongTrack = 0;
    std::optional<std::pair<double, double>> last;
    for (const auto& sounding : OfCode(all, kSounding)) {
        const auto at = sounding.points[0];
        if (at == fixes[0].points[0]) {
            // The fix's: the depth that came with position 5.
            EXPECT_EQ(sounding.semantics.at(kDepth), "5.50");
            continue;
        }
        ++alongTrack;
        // Where the vessel was when the depth came.
        const int ms = int(std::lround((std::stod(sounding.semantics.at(kDepth)) - 5.0) * 10000));
        const auto& a = track[size_t(ms / 1000)].points[0];
        const auto& b = track[size_t(std::min(ms / 1000 + 1, 11))].points[0];
        const double f = (ms % 1000) / 1000.0;
        EXPECT_NEAR(at.first, a.first + f * (b.first - a.first), 0.001) << ms;
        EXPECT_NEAR(at.second, a.second + f * (b.second - a.second), 0.001) << ms;
        if (last) {
            const double d = std::hypot(at.first - last->first, at.second - last->second);
            EXPECT_GE(d, 30.0) << ms;
            EXPECT_LT(d, 30.0 + 3.8) << ms;  // the next depth after 30 m
        }
        last = at;
    }
    // 11 s of track at 18.5 m/s, a sounding every 33.3 m.
    EXPECT_EQ(alongTrack, 7);
    EXPECT_EQ(recorder.Soundings(), alongTrack + 1);
    EXPECT_EQ(fixes[0].semantics.at(kDepth), "5.50");
}

// What the receiver's port brings goes into the raw record beside the map,
// each line behind its tag block naming the port; depth sentences on the
// receiver's port reach the recording.
TEST_F(Recording, TheRawRecordBesideTheMapHoldsEveryLineReceived)
{
    const std::string dpt = WithChecksum("$SDDPT,2.4,0.5") + "\r\n";
    const std::string gga =
        WithChecksum("$GPGGA,101011.00,5530.124,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
    const std::string bad = "$GPGGA,101012.00,garbled*00\r\n";
    form->Button1->click();
    port->Deliver(dpt + gga.substr(0, 20));
    port->Deliver(gga.substr(20) + bad);
    form->Timer2Timer();
    ASSERT_TRUE(form->Recorder()->FlushRawRecord());
    const QString path = form->Recorder()->RawRecordPath();
    EXPECT_TRUE(path.startsWith(QString::fromStdString(dir / "survey.")) && path.endsWith(".nmea"))
        << path.toStdString();
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<std::string> sentences;
    for (std::string line; std::getline(in, line);) {
        const TRawLine raw = ParseRawLine(line);
        EXPECT_EQ(raw.kind, TRawLine::Kind::Tagged) << line;
        EXPECT_EQ(raw.source, "COM1");
        sentences.emplace_back(line.substr(line.find('$')));
    }
    EXPECT_EQ(sentences, (std::vector<std::string>{dpt.substr(0, dpt.size() - 1), gga.substr(0, gga.size() - 1),
                                                   bad.substr(0, bad.size() - 1)}));
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0].semantics.at(kDepth), "2.90");
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("без глубины: 0")))
        << form->RecordLabel->text().toStdString();
}

// On the real port through a pseudo terminal: what the receiver sends while
// the modem probe waits is in the raw record, before what follows, and a
// line cut by the receiver being pulled out is written at once (with its
// own tag and a line end), not left waiting for bytes that never come.
TEST_F(Recording, TheRawRecordKeepsTheProbesBytesAndALineCutByAnUnplug)
{
    const std::string dpt = WithChecksum("$SDDPT,2.4,0.5") + "\r\n";
    const std::string gga =
        WithChecksum("$GPGGA,101011.00,5530.124,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
    auto pty = std::make_unique<PtyDevice>(34);
    TForm4 f(std::make_unique<TAfComPort>());
    f.Timer1->setInterval(300);
    f.SetMapComponents(view.get(), &point, &obj);
    QTimer::singleShot(50, [&] { pty->Write(dpt + gga); });
    f.ComboBox1->setEditText(QStringLiteral("COM34"));
    ASSERT_TRUE(WaitFor([&] { return f.Receiving(); }, 5000));
    pty->Write(dpt + gga.substr(0, 30));
    ASSERT_TRUE(WaitFor([&] { return f.SentenceBuffer() == gga.substr(0, 30); }, 3000));
    pty.reset();  // pulled out
    ASSERT_TRUE(WaitFor([&] { return f.StatusLabel->text() == QStringLiteral("Приёмник отключён, переподключение…"); }));
    ASSERT_TRUE(f.Recorder()->FlushRawRecord());
    std::ifstream in(f.Recorder()->RawRecordPath().toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(ParseRawLine(line).source, "COM34") << line;
        lines.emplace_back(line.substr(line.find('$')));
    }
    auto bare = [](const std::string& s) { return s.substr(0, s.size() - 1); };  // without the LF
    EXPECT_EQ(lines, (std::vector<std::string>{bare(dpt), bare(gga), bare(dpt), gga.substr(0, 30) + "\r"}));
}

// «Закончить» shows the finished tack's counts as finished, and the next
// tack's name with counts of its own (none yet).
TEST_F(Recording, TheNextTackStartsWithCountsOfItsOwn)
{
    Receive("30.123", "30.567", "101010.00");
    form->Button1->click();
    Receive("30.124", "30.567", "101011.00");
    form->Timer2Timer();
    EXPECT_TRUE(Fix().isEmpty());
    Receive("30.125", "30.567", "101012.00");
    EXPECT_TRUE(Fix().isEmpty());
    EXPECT_TRUE(form->RecordLabel->text().startsWith(
        QStringLiteral("Идёт запись · галс г-1 · точек пути: 1 · оперативок: 2")))
        << form->RecordLabel->text().toStdString();

    // The position that came since the last tick is the finished tack's.
    form->Button3->click();
    EXPECT_EQ(form->RecordLabel->text(),
              QStringLiteral("Запись не идёт · галс г-2 · точек пути: 0 · оперативок: 0\n"
                             "Галс г-1 закончен: точек пути 2, оперативок 2."));
    form->Button1->click();
    Receive("30.126", "30.567", "101013.00");
    EXPECT_TRUE(Fix().isEmpty());
    EXPECT_TRUE(form->RecordLabel->text().startsWith(
        QStringLiteral("Идёт запись · галс г-2 · точек пути: 0 · оперативок: 1")))
        << form->RecordLabel->text().toStdString();
}

// A map the survey has recorded on goes on from its last fix when it is
// opened again (a new run of the program): the same tack, the next number,
// the line from that fix; no second «г-1 №1».
TEST_F(Recording, AReopenedMapGoesOnFromItsLastFix)
{
    Receive("30.123", "30.567", "101010.00");
    form->Button1->click();
    for (const char* lat : {"30.123", "30.223", "30.323"}) {
        Receive(lat, "30.567", "101011.00");
        EXPECT_TRUE(Fix().isEmpty());
    }
    form->Button3->click();  // tack г-1 finished: 3 fixes
    form->Button1->click();
    Receive("30.423", "30.567", "101012.00");
    EXPECT_TRUE(Fix().isEmpty());  // г-2 №1
    Receive("30.523", "30.567", "101013.00");
    EXPECT_TRUE(Fix().isEmpty());  // г-2 №2
    const auto lastFix = Chain();
    Receive("30.623", "30.567", "101014.00");
    form->Timer2Timer();  // a track point after the last fix
    form->Button3->click();
    view->MapClose();

    // The next run: a new form, then the map opened.
    auto fake = std::make_unique<FakeComPort>();
    FakeComPort* next = fake.get();
    TForm4 again(std::move(fake));
    again.Timer1->setInterval(20);
    again.SetMapComponents(view.get(), &point, &obj);
    EXPECT_EQ(again.Edit1->text(), QStringLiteral("г-1"));
    ASSERT_TRUE(view->MapOpen(Q(file), true));
    EXPECT_EQ(again.Edit1->text(), QStringLiteral("г-2"));
    EXPECT_EQ(again.Edit2->text(), QStringLiteral("3"));
    EXPECT_TRUE(again.PreviousFixInTack());
    EXPECT_NEAR(again.PrevFixX(), lastFix.first, 0.01);
    EXPECT_NEAR(again.PrevFixY(), lastFix.second, 0.01);
    EXPECT_TRUE(again.RecordLabel->text().contains(QStringLiteral("галс г-2")));

    again.ComboBox1->setEditText("COM1");
    QCoreApplication::processEvents();
    next->Deliver(WithChecksum("$GPGGA,101020.00,5530.723,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n");
    again.Button1->click();
    EXPECT_TRUE(BoxesDuring([&] { again.Button2->click(); }).isEmpty());
    const auto all = Objects();
    std::map<std::pair<std::string, std::string>, int> numbered;
    for (const auto& f : OfCode(all, kFix))
        ++numbered[{f.semantics.at(101), f.semantics.at(100)}];
    EXPECT_EQ(numbered.size(), 6u) << "every tack and number once";
    EXPECT_EQ(numbered.count({"г-2", "3"}), 1u);
    const auto lines = OfCode(all, kLine);
    ASSERT_FALSE(lines.empty());
    std::pair<double, double> fixTwo;
    for (const auto& f : OfCode(all, kFix))
        if (f.semantics.at(101) == "г-2" && f.semantics.at(100) == "2")
            fixTwo = f.points[0];
    ExpectAt(fixTwo, lastFix);
    EXPECT_EQ(lines.back().points.front(), fixTwo) << "the line goes on from the last fix";
    EXPECT_EQ(lines.back().semantics.at(101), "г-2");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Object& o) { return o.text == "г-2"; }), 1)
        << "the tack is named once";
}

// Every position received puts the vessel there on the view, recording or
// not: bow along the receiver's course turned to grid north while it makes
// way, the view's own course over ground (none given) when it barely moves.
TEST_F(Recording, TheVesselIsShownWhereThePositionsCome)
{
    ViewMapWriter writer(view.get(), &point, &obj);
    SurveyRecorder recorder;
    recorder.SetMapWriter(&writer);
    TGroundMotion motion;
    motion.speedKnots = 6.0;
    motion.courseTrue = 90.0;
    recorder.SetGroundMotion(motion);
    recorder.PositionReceived(North(0, "101010.00"));
    ASSERT_TRUE(recorder.HasPosition());
    const SurveyPosition& at = recorder.LastPosition();
    EXPECT_TRUE(view->Vessel().shown);
    EXPECT_EQ(view->Vessel().x, at.x);
    EXPECT_EQ(view->Vessel().y, at.y);
    EXPECT_NEAR(view->Vessel().course, 90.0 - MeridianConvergence(at.sk42Latitude, at.sk42Longitude), 1e-9);
    // 37.5° E lies west of zone 7's meridian (39° E): grid north is west of
    // true north there, so a true east is a little more than 90° on the map.
    EXPECT_GT(view->Vessel().course, 90.5);

    // Barely moving: 19 m due north since the last position, so the course
    // over ground the view works out, not the receiver's 90°.
    motion.speedKnots = 0.2;
    recorder.SetGroundMotion(motion);
    recorder.PositionReceived(North(1, "101011.00"));
    EXPECT_EQ(view->Vessel().x, recorder.LastPosition().x);
    const double course = view->Vessel().course;
    EXPECT_TRUE(course < 5 || course > 355) << course;
}

// The survey panel: the form of the fixture beside the recorder's state in
// large type, each value named as its label, the recording state in a colour
// of its own by day and by night, warnings never cut off.
class Panel : public Recording {
protected:
    void SetUp() override
    {
        Recording::SetUp();
        panel = std::make_unique<TSurveyPanel>(form.get());
        panel->show();
    }
    void TearDown() override
    {
        form->setParent(nullptr);  // the fixture's own, not the panel's
        panel.reset();
        Recording::TearDown();
    }
    // The value a screen reader reads under a name.
    QString Read(const QString& name)
    {
        for (QLineEdit* box : panel->findChildren<QLineEdit*>())
            if (QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name) == name)
                return QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value);
        ADD_FAILURE() << "no value named " << name.toStdString();
        return {};
    }

    std::unique_ptr<TSurveyPanel> panel;
};

// Every value is read under its label's name: the recording state, tack,
// next fix number, the last position's UTC time, latitude and longitude as
// surveyors write them, plane X and Y, the antenna's height.
TEST_F(Panel, ValuesReadUnderTheirLabels)
{
    EXPECT_TRUE(panel->isAncestorOf(form.get())) << "the form itself is in the panel";
    EXPECT_TRUE(panel->Settings->isAncestorOf(form.get())) << "among the settings, which scroll";
    EXPECT_EQ(Read("Запись"), QStringLiteral("Запись не идёт"));
    EXPECT_EQ(Read("Галс"), QStringLiteral("г-1"));
    EXPECT_EQ(Read("№ ОМС"), QStringLiteral("1"));
    for (const char* none : {"Время", "Широта", "Долгота", "X", "Y", "Высота антенны", "Глубина"})
        EXPECT_EQ(Read(none), QStringLiteral("—")) << none;

    Receive("30.123", "30.567", "101010.00");
    const auto [x, y] = Chain();
    EXPECT_EQ(Read("Время"), QStringLiteral("10:10:10 UTC"));
    EXPECT_EQ(Read("Широта"), QStringLiteral("55°30′07.38″ с.ш."));
    EXPECT_EQ(Read("Долгота"), QStringLiteral("037°30′34.02″ в.д."));
    const auto metres = [](QString shown) {
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" м"))) << shown.toStdString();
        shown.chop(2);
        return shown.remove(QChar(0x2009)).toDouble();
    };
    EXPECT_NEAR(metres(Read("X")), x, 0.01);
    EXPECT_NEAR(metres(Read("Y")), y, 0.01);
    EXPECT_TRUE(Read("X").contains(QChar(0x2009))) << "thousands apart";
    EXPECT_EQ(Read("Высота антенны"), QStringLiteral("12.0 м"));

    // Recording: the state, then two fixes move the number on.
    form->Button1->click();
    EXPECT_EQ(Read("Запись"), QStringLiteral("Идёт запись"));
    Receive("30.223", "30.667", "101011.00");
    EXPECT_TRUE(BoxesDuring([&] { form->Button2->click(); }).isEmpty());
    EXPECT_EQ(Read("№ ОМС"), QStringLiteral("2"));
    EXPECT_EQ(Read("Время"), QStringLiteral("10:10:11 UTC"));

    form->Button3->click();
    EXPECT_EQ(Read("Запись"), QStringLiteral("Запись не идёт"));
    EXPECT_EQ(Read("Галс"), QStringLiteral("г-2"));
    EXPECT_EQ(Read("№ ОМС"), QStringLiteral("1"));

    // A southern, western position keeps its hemispheres on the panel (far
    // off this zone-7 plan: shown, never recorded here).
    Receive("30.223", "30.667", "101012.00", "S", "W");
    EXPECT_EQ(Read("Широта"), QStringLiteral("55°30′13.38″ ю.ш."));
    EXPECT_EQ(Read("Долгота"), QStringLiteral("037°30′40.02″ з.д."));
}

// The receiver's solution on the panel under «Решение», «Спутники», «HDOP»:
// the last report's, as the form's boxes give it; the solution red when it
// falls below «Не ниже».
TEST_F(Panel, TheReceiversSolutionReadsUnderItsLabels)
{
    for (const char* none : {"Решение", "Спутники", "HDOP"})
        EXPECT_EQ(Read(QString::fromUtf8(none)), QStringLiteral("—")) << none;
    const auto send = [&](const char* quality, const char* satellites, const char* hdop) {
        port->Deliver(WithChecksum(std::string("$GNGGA,101010.00,5530.123,N,03730.567,E,") + quality + "," +
                                   satellites + "," + hdop + ",12.0,M,1.0,M,,") +
                      "\r\n");
    };
    const struct {
        const char *quality, *satellites, *hdop;
        const char *solution, *satellitesShown, *hdopShown;
    } cases[] = {
        {"1", "08", "0.9", "GPS", "8", "0.9"},
        {"4", "21", "0.5", "RTK фикс.", "21", "0.5"},
        {"5", "", "", "RTK плав.", "—", "—"},
        {"0", "03", "9.9", "нет", "3", "9.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solution);
        send(c.quality, c.satellites, c.hdop);
        EXPECT_EQ(Read("Решение"), QString::fromUtf8(c.solution));
        EXPECT_EQ(Read("Спутники"), QString::fromUtf8(c.satellitesShown));
        EXPECT_EQ(Read("HDOP"), QString::fromUtf8(c.hdopShown));
        EXPECT_EQ(Read("Решение"), form->QualityEdit->text()) << "as the form says it";
    }

    const auto base = [&] { return panel->SolutionValue->palette().color(QPalette::Base); };
    send("2", "10", "0.7");
    EXPECT_EQ(base(), panel->palette().color(QPalette::Window)) << "no floor: flat";
    form->LowestQualityBox->setCurrentIndex(form->LowestQualityBox->findText(QStringLiteral("RTK фикс.")));
    send("2", "10", "0.7");
    EXPECT_EQ(Read("Решение"), QStringLiteral("DGPS"));
    EXPECT_GT(base().red(), 150);
    EXPECT_LT(base().green(), 40);
    send("4", "21", "0.5");
    EXPECT_EQ(base(), panel->palette().color(QPalette::Window)) << "back above the floor";
    form->LowestQualityBox->setCurrentIndex(0);
    rtl::UserSettings()->remove("survey");
}

// «Глубина»: the sounder's last depth below the surface in metres with two
// decimals, while it is recent; "—" before any and once none came for
// kDepthShownMs (a stopped sounder's old depth is not this place's).
TEST_F(Panel, TheDepthShowsWhileTheSounderGivesIt)
{
    EXPECT_EQ(Read("Глубина"), QStringLiteral("—"));
    // DPT 2.4 below the transducer, which lies 0.5 below the surface.
    port->Deliver(WithChecksum("$SDDPT,2.4,0.5") + "\r\n");
    Receive("30.123", "30.567");
    EXPECT_EQ(Read("Глубина"), QStringLiteral("2.90 м"));

    using namespace std::chrono;
    SurveyRecorder* recorder = form->Recorder();
    const auto ago = [](int ms) { return SurveyRecorder::Clock::now() - milliseconds(ms); };
    const struct {
        TDepthReading reading;
        int agoMs;
        const char* shown;
    } cases[] = {
        {{TDepthReading::Kind::BelowSurface, 12.345, {}}, 0, "12.35 м"},
        {{TDepthReading::Kind::BelowSurface, 7.0, {}}, TSurveyPanel::kDepthShownMs - 500, "7.00 м"},
        {{TDepthReading::Kind::BelowSurface, 7.0, {}}, TSurveyPanel::kDepthShownMs + 500, "—"},
        {{TDepthReading::Kind::BelowSurface, 1234.5, {}}, 10, "1234.50 м"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        recorder->DepthReceived(c.reading, ago(c.agoMs));
        panel->ShowState();
        EXPECT_EQ(Read("Глубина"), QString::fromUtf8(c.shown));
    }
    // The shown depth goes to "—" by itself once the sounder is quiet (the
    // panel's once-a-second look).
    recorder->DepthReceived(TDepthReading{TDepthReading::Kind::BelowSurface, 4.0, {}}, ago(TSurveyPanel::kDepthShownMs - 300));
    panel->ShowState();
    ASSERT_EQ(Read("Глубина"), QStringLiteral("4.00 м"));
    EXPECT_TRUE(WaitFor([&] { return Read("Глубина") == QStringLiteral("—"); }, 2500));
}

// Recording is told by a colour that cannot be missed, by day and by night
// (a dark palette from the window around the panel), and plainly when idle.
TEST_F(Panel, RecordingStandsOutByDayAndByNight)
{
    const auto base = [&] { return panel->RecordValue->palette().color(QPalette::Base); };
    const QColor idle = base();
    EXPECT_EQ(idle, panel->palette().color(QPalette::Window));
    Receive("30.123", "30.567");
    form->Button1->click();
    const QColor day = base();
    EXPECT_GT(day.red(), 150);
    EXPECT_LT(day.green(), 40);
    EXPECT_LT(day.blue(), 40);

    QPalette night;
    night.setColor(QPalette::Window, QColor(32, 32, 32));
    night.setColor(QPalette::WindowText, QColor(176, 176, 160));
    panel->setPalette(night);
    const QColor dark = base();
    EXPECT_GT(dark.red(), 2 * std::max(dark.green(), dark.blue())) << "still red";
    EXPECT_LT(dark.lightness(), day.lightness()) << "dimmed at night";
    EXPECT_EQ(panel->XValue->palette().color(QPalette::Base), QColor(32, 32, 32)) << "values lie on the night panel";
}

// A receiver silent for more than 2 s: every value it gave turns grey, the
// time says how old it is and the state line says «Приёмник молчит N с»;
// another port forgets the last receiver's values.
TEST_F(Panel, ASilentReceiverLooksSilent)
{
    using namespace std::chrono;
    const QColor ink = panel->XValue->palette().color(QPalette::Text);
    // The last sentence came 5 s ago (the port timed it so).
    port->Deliver(WithChecksum("$GPGGA,101010.00,5530.123,N,03730.567,E,4,14,0.6,12.0,M,1.0,M,1.0,0003") + "\r\n",
                  system_clock::now() - seconds(5));
    panel->ShowState();
    EXPECT_EQ(Read("Время"), QStringLiteral("10:10:10 · 5 с"));
    EXPECT_TRUE(panel->StateLine->text().startsWith(QStringLiteral("Приёмник молчит 5 с")))
        << panel->StateLine->text().toStdString();
    for (QLineEdit* box : {panel->TimeValue, panel->LatitudeValue, panel->XValue, panel->SolutionValue,
                           panel->SatellitesValue, panel->HdopValue}) {
        const QColor grey = box->palette().color(QPalette::Text);
        EXPECT_NE(grey, ink) << box->accessibleName().toStdString();
        EXPECT_EQ(grey.red(), grey.blue()) << "grey, not a colour";
    }
    EXPECT_EQ(Read("Решение"), QStringLiteral("RTK фикс."));

    // Fresh again: the values in the panel's ink, no word of silence.
    Receive("30.124", "30.567", "101011.00");
    panel->ShowState();
    EXPECT_EQ(panel->XValue->palette().color(QPalette::Text), ink);
    EXPECT_FALSE(panel->StateLine->text().contains(QStringLiteral("молчит")));

    // Another port: nothing of this receiver stays.
    form->ComboBox1->setEditText("COM2");
    QCoreApplication::processEvents();
    for (const char* none : {"Время", "Широта", "Долгота", "X", "Y", "Решение", "Спутники", "HDOP"})
        EXPECT_EQ(Read(none), QStringLiteral("—")) << none;
}

// A receiver clock that jumps back is recorded as it says, and said once.
TEST_F(Recording, AReceiverClockSetBackIsSaidOnce)
{
    Receive("30.123", "30.567", "101040.00");
    form->Button1->click();
    Receive("30.124", "30.567", "101041.00");
    form->Timer2Timer();
    QStringList said = BoxesDuring([&] {
        Receive("30.125", "30.567", "101011.00");  // 30 s back
        form->Timer2Timer();
    });
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0], QStringLiteral("Время приёмника пошло назад: 10:10:11 после 10:10:41. Точки записываются с "
                                      "временем приёмника."));
    said = BoxesDuring([&] {
        Receive("30.126", "30.567", "101012.00");
        Receive("30.127", "30.567", "101001.00");  // back again: not said twice
        form->Timer2Timer();
    });
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(OfCode(Objects(), kTrack).size(), 4u);
}

// A long warning wraps over as many lines as it needs on the state line
// above the settings: none is cut off, and none scrolls out of sight with
// them.
TEST_F(Panel, WarningsWrapAndAreNotCutOff)
{
    form->RecordLabel->setText(QStringLiteral(
        "Запись остановлена: Код точек пути: в классификаторе карты нет вида точечного с кодом 12120001. "
        "Исправьте код и начните запись снова."));
    form->StatusLabel->setText(QStringLiteral("COM1: нет прав на открытие устройства (/dev/ttyS0). Доступ к нему "
                                              "даёт группа «dialout»: добавьте в неё пользователя."));
    panel->ShowState();
    EXPECT_TRUE(panel->StateLine->text().contains(form->RecordLabel->text()));
    EXPECT_TRUE(panel->StateLine->text().contains(form->StatusLabel->text()));
    // As the main window's dock gives the panel its room, also a low one:
    // at the side (the settings under the state) and at the top or bottom
    // (beside it).
    for (const bool sideBySide : {false, true}) {
        panel->SetSideBySide(sideBySide);
        for (const QSize size : {QSize(320, 900), QSize(480, 640), QSize(900, 560)}) {
            panel->resize(size);
            QCoreApplication::processEvents();
            const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                   (sideBySide ? " side by side" : " under");
            QLabel* line = panel->StateLine;
            const QRect shown(line->mapTo(panel.get(), QPoint()), line->size());
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << at;
            EXPECT_TRUE(panel->rect().contains(shown)) << at;
            // Never under the settings that scroll.
            const QRect settings(panel->Settings->mapTo(panel.get(), QPoint()), panel->Settings->size());
            EXPECT_FALSE(shown.intersects(settings)) << at;
        }
    }
}

// Receiver on COM1, sounder on COM2: depths from the sounder's port go with
// the receiver's positions (the draft added to DBT), depth sentences on the
// receiver's port are not taken then, and the raw record holds both ports'
// lines in the order they came, each behind a tag naming its port.
TEST_F(Recording, TheSounderOnASecondPort)
{
    auto receiverFake = std::make_unique<FakeComPort>();
    auto sounderFake = std::make_unique<FakeComPort>();
    FakeComPort* rx = receiverFake.get();
    FakeComPort* sx = sounderFake.get();
    form = std::make_unique<TForm4>(std::move(receiverFake), nullptr, std::move(sounderFake));
    form->Timer1->setInterval(20);
    form->SounderLink()->Timer()->setInterval(20);
    form->SetMapComponents(view.get(), &point, &obj);
    form->ComboBox1->setEditText("COM1");
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->Receiving());
    form->ComboBox2->setCurrentText("COM2");
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->SounderLink()->Receiving());
    form->Edit3->setText("0,6");
    emit form->Edit3->editingFinished();
    ASSERT_DOUBLE_EQ(form->Recorder()->Draft(), 0.6);

    const std::string dbt = WithChecksum("$SDDBT,7.9,f,2.4,M,1.3,F") + "\r\n";
    const std::string dpt = WithChecksum("$GPDPT,9.9,0.0") + "\r\n";
    const std::string gga =
        WithChecksum("$GPGGA,101011.00,5530.124,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
    form->Button1->click();
    sx->Deliver(dbt.substr(0, 10));
    rx->Deliver(dpt);
    sx->Deliver(dbt.substr(10));
    rx->Deliver(gga);
    form->Timer2Timer();
    const auto track = OfCode(Objects(), kTrack);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0].semantics.at(kDepth), "3.00");
    EXPECT_EQ(track[0].semantics.at(kDraft), "0.60");

    ASSERT_TRUE(form->Recorder()->FlushRawRecord());
    std::ifstream in(form->Recorder()->RawRecordPath().toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const TRawLine raw = ParseRawLine(line);
        EXPECT_EQ(raw.kind, TRawLine::Kind::Tagged) << line;
        lines.push_back(std::string(raw.source) + " " + line.substr(line.find('$')));
    }
    auto bare = [](const std::string& s) { return s.substr(0, s.size() - 1); };  // without the LF
    EXPECT_EQ(lines, (std::vector<std::string>{"COM1 " + bare(dpt), "COM2 " + bare(dbt), "COM1 " + bare(gga)}));
}
