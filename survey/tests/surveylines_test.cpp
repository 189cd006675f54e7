// Planned lines in the survey: a plan written on a real map, the vessel's
// positions made by PROJ from plane points at known offsets and played
// through the survey form's receiver; the helmsman's window read, the run's
// ends and the line's state read back from the map file.
#include "FakeComPort.h"
#include "boxes.h"
#include "Unit4.h"
#include "helmform.h"
#include "mapobj.h"
#include "mapoverlay.h"
#include "mappoint.h"
#include "nmealogs.h"
#include "planmap.h"
#include "recorder.h"
#include "surveyfixture.h"
#include "surveylines.h"
#include "viewkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gdal_priv.h>
#include <nlohmann/json.hpp>
#include <ogrsf_frmts.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace viewkit;

namespace {

using testing_boxes::BoxesDuring;

constexpr int kFix = 11200000;

// Plane metres of zone 7 (SK-42 Gauss-Krüger) to WGS-84 degrees by PROJ,
// independent of the program's own chain.
class PlaneToWgs84 {
public:
    PlaneToWgs84() : ctx_(proj_context_create())
    {
        PJ* raw = proj_create_crs_to_crs(
            ctx_,
            "+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=7500000 +y_0=0 +ellps=krass "
            "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs +type=crs",
            "+proj=longlat +datum=WGS84 +no_defs +type=crs", nullptr);
        pj_ = proj_normalize_for_visualization(ctx_, raw);
        proj_destroy(raw);
    }
    ~PlaneToWgs84()
    {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    // Latitude and longitude, degrees.
    std::pair<double, double> operator()(const TPlanePoint& p) const
    {
        const PJ_COORD out = proj_trans(pj_, PJ_FWD, proj_coord(p.y, p.x, 0, 0));
        return {out.lp.phi, out.lp.lam};
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

// ddmm.mmmmmmm / dddmm.mmmmmmm: a tenth of a millimetre.
std::string Field(double degrees, int degreeDigits)
{
    const int whole = int(degrees);
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%011.8f", degreeDigits, whole, (degrees - whole) * 60);
    return text;
}

// The point `along` metres from the start of the run and `right` metres to
// its right.
TPlanePoint At(const TLineRun& run, double along, double right)
{
    const double a = run.Azimuth() * std::numbers::pi / 180;
    const TPlanePoint u{std::cos(a), std::sin(a)}, r{-std::sin(a), std::cos(a)};
    return {run.start.x + u.x * along + r.x * right, run.start.y + u.y * along + r.y * right};
}

// A plan at 1:10 000 in zone 7 with eight lines at azimuth 30 and spacing
// 40 m over a rectangle (those in the middle 200 m long), shown in a view; the survey form on a fake receiver writing through
// it.
class PlannedLines : public SurveyOnPlan {
protected:
    void SetUp() override
    {
        mapZuvEdozasStart();
        ASSERT_NO_FATAL_FAILURE(OpenSurvey([&](HMAP map) {
            TPlanRequest request;
            request.lines = {30, 40, 1, "г-"};
            plan = MakePlanLines(TPlanArea::Rectangle(6152000, 7402000, 6152400, 7402100), request);
            ASSERT_EQ(plan.size(), 8u);
            WritePlanLines(map, plan);
        }));
        lines = form->Recorder()->Lines();
        helm.SetLines(lines);
    }

    // A position at a plane point at `second` seconds past 10:10:00, with
    // an RMC of the given speed and course when `knots` is set.
    void Receive(const TPlanePoint& p, int second, std::optional<double> knots = {}, double course = 0)
    {
        const auto [lat, lon] = wgs84(p);
        char time[24];
        std::snprintf(time, sizeof time, "10%02d%02d.00", 10 + second / 60, second % 60);
        std::string sentences = WithChecksum("$GPGGA," + std::string(time) + "," + Field(lat, 2) + ",N," +
                                             Field(lon, 3) + ",E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
        if (knots) {
            char rmc[160];
            std::snprintf(rmc, sizeof rmc, "$GPRMC,%s,A,%s,N,%s,E,%.2f,%.1f,131226,,", time, Field(lat, 2).c_str(),
                          Field(lon, 3).c_str(), *knots, course);
            sentences = WithChecksum(rmc) + "\r\n" + sentences;
        }
        port->Deliver(sentences);
    }

    std::vector<TPlannedLine> plan;
    SurveyLines* lines = nullptr;
    THelmForm helm;
    PlaneToWgs84 wgs84;
};

}  // namespace

// The box lists the plan; a line chosen there is the tack's name and the
// helmsman reads the vessel against it: 3.0 m right of the line («Править»
// влево, «Судно» справа), then 4.0 m left past a tolerance of 3.5 m
// (вправо, слева, red, one alert), the length left and the speed from the
// positions, then from the receiver's RMC. Directions say grid or true.
TEST_F(PlannedLines, TheHelmsmanReadsTheVesselAgainstTheActiveLine)
{
    ASSERT_EQ(form->LineBox->count(), 9);  // "нет" and the eight lines
    EXPECT_EQ(form->LineBox->itemText(4), QStringLiteral("г-4"));
    EXPECT_EQ(helm.LineLabel->text(), QStringLiteral("Нет активного галса"));
    EXPECT_EQ(helm.OffsetLabel->text(), QStringLiteral("—"));

    form->LineBox->setCurrentIndex(4);
    emit form->LineBox->activated(4);
    ASSERT_EQ(lines->ActiveIndex(), 3);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-4"));
    EXPECT_EQ(helm.WhyLabel->text(), QStringLiteral("Нет координат от приёмника."));
    const TLineRun run = lines->Run();
    EXPECT_NEAR(run.Azimuth(), 30, 1e-9);  // run as planned before any position
    const double length = run.Length();

    form->ToleranceEdit->setText("3,5");
    for (int s = 0; s <= 5; ++s)
        Receive(At(run, 10 + 2.0 * s, 3.0), s);
    EXPECT_EQ(helm.OffsetLabel->text(), QStringLiteral("3.0 м"));
    EXPECT_EQ(helm.SideLabel->accessibleName(), QStringLiteral("Править"));
    EXPECT_EQ(helm.SideLabel->text(), QStringLiteral("влево"));
    EXPECT_EQ(helm.BoatLabel->text(), QStringLiteral("справа от галса"));
    // The line's course on the map and by the compass, each said as which.
    EXPECT_TRUE(helm.LineLabel->text().contains(QStringLiteral("курс 030° по сетке, ")));
    EXPECT_TRUE(helm.LineLabel->text().endsWith(QStringLiteral("° истинный")));
    EXPECT_EQ(helm.CourseLabel->accessibleName(), QStringLiteral("Курс истинный"));
    EXPECT_EQ(helm.RemainingLabel->text(), QString::fromStdString(MetresText(length - 20)));
    EXPECT_EQ(helm.SpeedLabel->text(), QStringLiteral("3.9 уз"));  // 2 m/s
    EXPECT_EQ(helm.Alerts(), 0);
    EXPECT_FALSE(helm.OffsetLabel->styleSheet().contains("220, 30, 30"));

    // Across the line to 4.0 m left: past the tolerance once.
    Receive(At(run, 22, 0.5), 6);
    for (int s = 7; s <= 9; ++s)
        Receive(At(run, 10 + 2.0 * s, -4.0), s);
    EXPECT_EQ(helm.OffsetLabel->text(), QStringLiteral("4.0 м"));
    EXPECT_EQ(helm.SideLabel->text(), QStringLiteral("вправо"));
    EXPECT_EQ(helm.BoatLabel->text(), QStringLiteral("слева от галса"));
    EXPECT_TRUE(helm.OffsetLabel->styleSheet().contains("220, 30, 30"));
    EXPECT_EQ(helm.Alerts(), 1);
    // Steering back: 4 m over 50 m ahead, to the right of the line's course.
    const THelmReading reading = lines->Reading();
    EXPECT_EQ(reading.state, THelmReading::State::Live);
    EXPECT_NEAR(reading.crossTrack, -4.0, 0.01);

    // The receiver's speed and course, while it sends them.
    Receive(At(run, 30, -4.0), 10, 7.5, 31.0);
    EXPECT_EQ(helm.SpeedLabel->text(), QStringLiteral("7.5 уз"));
    EXPECT_EQ(helm.CourseLabel->text(), QStringLiteral("031°"));
}

// Without new positions for 2.5 s every value is "—" and the window says
// why; «Следующий галс» goes to the next line from its nearer end.
TEST_F(PlannedLines, StalePositionAndTheNextLine)
{
    lines->Activate(3);
    const TLineRun first = lines->Run();
    for (int s = 0; s <= 3; ++s)
        Receive(At(first, 10 + 2.0 * s, 1.0), s);
    EXPECT_NE(helm.OffsetLabel->text(), QStringLiteral("—"));
    QTest::qWait(SurveyLines::kStaleMs + 700);
    for (QLineEdit* value : {helm.OffsetLabel, helm.SideLabel, helm.BoatLabel, helm.RemainingLabel, helm.SpeedLabel,
                             helm.CourseLabel})
        EXPECT_EQ(value->text(), QStringLiteral("—")) << value->accessibleName().toStdString();
    EXPECT_TRUE(helm.WhyLabel->text().contains(QStringLiteral("устарели")));

    form->NextLineButton->click();
    ASSERT_EQ(lines->ActiveIndex(), 4);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-5"));
    // The next line is run back, from the end nearer where the last ended.
    EXPECT_NEAR(lines->Run().Azimuth(), 210, 1e-9);
    lines->Activate(7);
    const QStringList said = BoxesDuring([&] { form->NextLineButton->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("последний")));
}

// With «Начинать и заканчивать у концов галса» the recording waits for the
// line's start («Начать» says so and starts nothing), starts where the
// vessel crosses it heading along the line and stops at its end, with a fix
// at both; the line is «пройден» with its coverage in the file.
TEST_F(PlannedLines, AutomaticStartAndEndWithFixesAtBothEnds)
{
    form->AutoEndsCheck->setChecked(true);
    form->Recorder()->ActivateLine(3);
    EXPECT_TRUE(form->Recorder()->WaitingForLineStart());
    form->Button1->click();
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("Ожидание начала галса г-4")))
        << form->RecordLabel->text().toStdString();
    const TLineRun run = lines->Run();
    const double length = run.Length();
    int s = 0;
    // From 19 m before the start to 20 m past the end at 2.5 m/s, 1.5 m right.
    for (double along = -19; along <= length + 20; along += 2.5, ++s) {
        if (std::abs(along - length) < 0.1)
            continue;  // no position right on the end's perpendicular
        const bool before = form->Recording();
        Receive(At(run, along, 1.5), s);
        if (along < 0) {
            EXPECT_FALSE(form->Recording()) << along;
        } else if (along < 2.5) {
            EXPECT_TRUE(form->Recording()) << "not started at the line's start";
        } else if (along >= length && along < length + 2.5) {
            EXPECT_FALSE(form->Recording()) << "not ended at the line's end";
        }
        if (before)
            form->Timer2Timer();
    }
    EXPECT_FALSE(form->Recording());
    view->MapClose();

    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    std::vector<std::pair<TPlanePoint, nlohmann::json>> fixes;
    std::optional<nlohmann::json> line;
    for (auto& f : *ds->GetLayerByName("objects")) {
        const std::string text = f->GetFieldAsString("semantics");
        const nlohmann::json semantics = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
        if (f->GetFieldAsInteger("code") == kFix) {
            const OGRPoint* p = f->GetGeometryRef()->toPoint();
            fixes.push_back({{p->getY(), p->getX()}, semantics});
        } else if (f->GetFieldAsInteger("code") == kPlanLineCode && semantics.value("101", "") == "г-4") {
            line = semantics;
        }
    }
    ASSERT_EQ(fixes.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(fixes[i].second.dump());
        EXPECT_EQ(fixes[i].second.value("100", ""), std::to_string(i + 1));
        EXPECT_EQ(fixes[i].second.value("101", ""), "г-4");
        // The first position past the perpendicular, where the sentence put
        // it (to the decimals of the sentence's fields).
        const TGuidance g = Guide(run, fixes[i].first);
        const double end = i == 0 ? 0 : length, text = 0.01;
        EXPECT_NEAR(g.crossTrack, 1.5, text);
        EXPECT_GE(g.along, end - text);
        EXPECT_LT(g.along, end + 2.5 + text);
    }
    ASSERT_TRUE(line);
    EXPECT_EQ(line->value("112", ""), kPlanStateRecorded);
    // Track points each second from the start to the last before the end.
    const double coverage = std::stod(line->value("113", "0"));
    EXPECT_GT(coverage, 95);
    EXPECT_LE(coverage, 100);
}

// A tack's name is unique in the map: after planned line г-4 (of a plan named
// г-1 … г-8) the next tack goes on after every name the map holds, not to
// the next line's. A line run over a few metres is «частично» with its
// coverage, not «пройден»; the next tack's counts start at zero.
TEST_F(PlannedLines, TackNamesAreUniqueAndAShortRunIsPartial)
{
    form->Recorder()->ActivateLine(3);
    ASSERT_EQ(form->Edit1->text(), QStringLiteral("г-4"));
    const TLineRun run = lines->Run();
    // A sounder heard once, long before: the points go without a depth.
    port->Deliver(WithChecksum("$SDDPT,7.0,0.5") + "\r\n", std::chrono::system_clock::now() - std::chrono::seconds(10));
    form->Button1->click();
    ASSERT_TRUE(form->Recording());
    for (int s = 0; s < 4; ++s) {
        Receive(At(run, 2.0 * s, 0.5), s);
        form->Timer2Timer();
    }
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("без глубины: 4"))) << form->RecordLabel->text().toStdString();
    form->Button3->click();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-9"));
    EXPECT_TRUE(form->RecordLabel->text().contains(QStringLiteral("галс г-9 · точек пути: 0 · оперативок: 0 · без глубины: 0")))
        << form->RecordLabel->text().toStdString();
    const TMapPlanLine& line = lines->Lines()[3];
    EXPECT_EQ(line.state, kPlanStatePartial);
    ASSERT_TRUE(line.coverage);
    EXPECT_LT(*line.coverage, 90);
    EXPECT_EQ(form->LineBox->itemText(4),
              QStringLiteral("г-4 (частично, %1 %)").arg(*line.coverage, 0, 'f', 1));
    // And on: г-9 recorded, then г-10.
    form->Button1->click();
    Receive(At(run, 10, 0.5), 10);
    form->Timer2Timer();
    form->Button3->click();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-10"));
}

// The active line over the map, by day and night: a thin line, not the
// vessel's colour, so that the track run along it stays in sight. Across
// its middle, what it adds to the view (the screen with it against the
// screen without it) is a few pixels wide, magenta, far from the vessel's
// orange.
TEST_F(PlannedLines, TheActiveLineIsThinAndNotTheVesselsColour)
{
    lines->Activate(3);
    const TLineRun run = lines->Run();
    const TPlanePoint middle = At(run, run.Length() / 2, 0);
    point.SetPlaceInp(PP_PLANE);
    ASSERT_TRUE(point.Point()->SetPoint(middle.x, middle.y));
    view->ScaleToPoint(2000, point.Point());
    double px = middle.x, py = middle.y;
    ASSERT_EQ(view->ConvertPoint(px, py, PP_PLANE, PP_PICTURE), 0);
    const QPointF centre(px - view->MapLeft(), py - view->MapTop());
    // Across the line on the screen (x east, y south).
    const double a = run.Azimuth() * std::numbers::pi / 180;
    const QPointF across(std::cos(a), std::sin(a));
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        view->SetNightMode(night);
        lines->Activate(-1);
        const QImage without = ScreenPixels(*view);
        lines->Activate(3);
        const QImage with = ScreenPixels(*view);
        int wide = 0;
        QRgb core = 0;
        int strongest = 0;
        for (int t = -12; t <= 12; ++t) {
            const QPoint p = (centre + across * t).toPoint();
            ASSERT_TRUE(with.rect().contains(p));
            const int d = paintkit::Distance(with.pixel(p), without.pixel(p));
            wide += d > 60;
            if (d > strongest) {
                strongest = d;
                core = with.pixel(p);
            }
        }
        EXPECT_GE(wide, 1) << "the active line is not drawn";
        EXPECT_LE(wide, 3) << "the active line hides what lies under it";
        const TOverlayInk ink = TOverlayInk::Of(night);
        EXPECT_GT(paintkit::Distance(core, ink.vessel.rgb()), 150) << "the line in the vessel's colour";
        EXPECT_GT(qRed(core), qGreen(core) + 60);
        EXPECT_GT(qBlue(core), qGreen(core) + 60);
    }
}
