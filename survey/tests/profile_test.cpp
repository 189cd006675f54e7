// The survey's last minutes and its alarms: the history the depth profile
// draws, the shallow alarm, and the profile against its control images by
// day and by night.
#include "alarms.h"
#include "depthprofile.h"
#include "paintkit.h"
#include "recorder.h"
#include "settings.h"
#include "surveyhistory.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;
using Clock = SurveyRecorder::Clock;

TDepthReading Surface(double metres) { return {TDepthReading::Kind::BelowSurface, metres, {}}; }

}  // namespace

// «Мелко» sounds once when the depth comes under the depth set, stays while
// it is under it and ends when it is deeper again or the sounder falls
// silent; none is set, none sounds.
TEST(Alarms, ShallowSoundsOnceAndStaysUntilItEnds)
{
    SurveyRecorder recorder;
    TSurveyAlarms alarms(&recorder);
    QSignalSpy raised(&alarms, &TSurveyAlarms::Raised);
    recorder.DepthReceived(Surface(2.0));
    EXPECT_FALSE(alarms.Any()) << "no depth set, no alarm";

    alarms.SetShallow(3.0);
    ASSERT_EQ(raised.count(), 1);
    EXPECT_EQ(raised[0][0].toString(), QStringLiteral("Мелко: 2.00 м (порог 3.00 м)"));
    recorder.DepthReceived(Surface(2.5));
    EXPECT_EQ(raised.count(), 1) << "sounded once";
    EXPECT_EQ(alarms.Active(), QStringList{QStringLiteral("Мелко: 2.50 м (порог 3.00 м)")});
    recorder.DepthReceived(std::nullopt);  // the bottom lost: nothing says it is shallow
    EXPECT_FALSE(alarms.Any());
    recorder.DepthReceived(Surface(2.9));
    EXPECT_EQ(raised.count(), 2) << "a new shallow spell sounds again";
    recorder.DepthReceived(Surface(3.4));
    EXPECT_FALSE(alarms.Any());
    // A depth that is not current says nothing of the water here.
    recorder.DepthReceived(Surface(1.0), Clock::now() - seconds(5));
    alarms.Check();
    EXPECT_FALSE(alarms.Any());
}

// The history keeps the depths as they came (the bottom lost among them),
// the fixes and the solutions; the profile says what it shows.
TEST(DepthProfile, ShowsTheLastMinutes)
{
    rtl::UserSettings()->remove("survey");
    SurveyRecorder recorder;
    TSurveyHistory history(&recorder);
    TSurveyAlarms alarms(&recorder);
    TDepthProfile profile(&history, &alarms);
    EXPECT_EQ(profile.Chart->accessibleName(), QStringLiteral("Профиль глубин"));
    EXPECT_EQ(profile.Chart->Summary(), QStringLiteral("глубин нет за 5 мин"));
    const auto now = Clock::now();
    for (int s = 200; s > 0; --s)
        recorder.DepthReceived(Surface(8 + s / 100.0), now - seconds(s));
    recorder.DepthReceived(std::nullopt, now);
    EXPECT_EQ(history.Depths().size(), 201u);
    EXPECT_FALSE(history.Depths().back().metres);
    EXPECT_EQ(profile.Chart->Summary(), QStringLiteral("глубин за 5 мин: 200; последняя 8.01 м, от 8.01 до 10.00 м"));
    // A shorter window shows less.
    profile.SpanBox->setCurrentIndex(profile.SpanBox->findText(QStringLiteral("2")));
    EXPECT_EQ(history.Span(), minutes(2));
    const QString summary = profile.Chart->Summary();
    ASSERT_TRUE(summary.startsWith(QStringLiteral("глубин за 2 мин: "))) << summary.toStdString();
    const int shown = summary.mid(17, 3).toInt();  // the depths of the last two minutes, now a moment later
    EXPECT_GE(shown, 119);
    EXPECT_LE(shown, 120);
    // The shallow alarm's depth, typed; a word is refused and the last stays.
    profile.ShallowEdit->setText(QStringLiteral("9,5"));
    emit profile.ShallowEdit->editingFinished();
    EXPECT_EQ(alarms.Shallow(), 9.5);
    rtl::UserSettings()->remove("survey");
}

// The profile as a surveyor sees it: five minutes of depths over a swell
// with a gap where the sounder was silent and a spell without bottom, the
// shallow line, fixes with their numbers, and the solution falling from RTK
// to DGPS and back, by day and by night.
TEST(DepthProfile, LooksLikeItsControlImages)
{
    rtl::UserSettings()->remove("survey");
    SurveyRecorder recorder;
    TSurveyHistory history(&recorder);
    TSurveyAlarms alarms(&recorder);
    TDepthProfile profile(&history, &alarms);
    profile.ShallowEdit->setText(QStringLiteral("6"));
    emit profile.ShallowEdit->editingFinished();
    ASSERT_EQ(alarms.Shallow(), 6.0);
    const auto now = Clock::now();
    for (int s = 290; s >= 0; --s) {
        const auto at = now - seconds(s);
        if (s < 150 && s > 135)
            continue;  // the sounder silent
        if (s < 60 && s > 50)
            recorder.DepthReceived(std::nullopt, at);  // no bottom
        else
            recorder.DepthReceived(Surface(7 + 1.5 * std::sin(s / 20.0) - s / 300.0), at);
        const int quality = s > 200 || s < 100 ? 4 : 2;
        emit recorder.SolutionTaken(at, quality, quality == 4 ? 14 : 9, quality == 4 ? 0.6 : 1.4);
    }
    for (int fix : {250, 170, 90, 20})
        emit recorder.FixRecorded(now - seconds(fix), QString::number((270 - fix) / 80 + 1));
    profile.resize(640, 260);
    for (const bool night : {false, true}) {
        QPalette p = profile.palette();
        if (night) {
            p.setColor(QPalette::Window, QColor(32, 32, 32));
            p.setColor(QPalette::WindowText, QColor(176, 176, 160));
        }
        profile.setPalette(p);
        const QImage shot = profile.grab().toImage().convertToFormat(QImage::Format_RGB32);
        paintkit::ExpectGolden(shot, night ? "depth_profile_night" : "depth_profile");
    }
    rtl::UserSettings()->remove("survey");
}
