// The main window sending its map's work to a real PostgreSQL server with
// PostGIS: «Файл» → «Отправлять в базу...», the status bar while the server
// is there, gone and back, the choice kept between runs without the
// password, the map recording all the while.
#include "Unit1.h"
#include "dbsending.h"
#include "dbsendform.h"
#include "mapcmp.h"
#include "rtl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "pgserver.h"
#include "sendkit.h"
#include "stallproxy.h"

#include <chrono>
#include "surveymap.h"
#include "testkit.h"

using namespace pgtest;

namespace {

// Chooses through the form as a user does: the boxes, then OK.
void Choose(TForm1& form, const QString& conninfo, const QString& vessel)
{
    QTimer::singleShot(0, [&] {
        TDbSendForm* f = form.DbSendForm1;
        f->SendBox->setChecked(true);
        f->ConnInfoEdit->setText(conninfo);
        f->VesselEdit->setText(vessel);
        f->OkButton->click();
    });
    form.DbSend1->trigger();
}

TEST(MainWindowSending, StatusBarFollowsTheSender)
{
    // The test program's configuration folder is its own (see qt_gtest_main).
    const std::string config = rtl::UserConfigFolder();
    ASSERT_FALSE(config.empty());
    const QString confFile = QString::fromStdString(config + "/lotvel.conf");
    QFile::remove(confFile);
    mapZuvEdozasStart();
    testkit::TempDir dir;
    const std::string file = dir / "survey.sit";
    const auto where = SurveyPositions(20);
    HMAP made = CreateSurveyMap(file, false);
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(RecordTrackPoint(made, where[i], i), 0);
    mapCloseData(made);
    const std::string database = Server().NewDatabase();
    {
        TForm1 form;
        ASSERT_TRUE(form.OpenMap(QString::fromStdString(file)));
        EXPECT_EQ(form.StatusPanel3->text(), QString()) << "nothing is sent until chosen";
        // A password in the string is used, never kept.
        Choose(form, QString::fromStdString(Server().ConnInfo(database)) + QStringLiteral(" password=secret"),
               QStringLiteral("Бриз"));
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel3->text(), QStringLiteral("База: отправлено 5, в очереди 0"), 30000);
        const HMAP map = form.MapView1->GetMapHandle();
        for (int i = 5; i < 8; ++i)
            ASSERT_GT(RecordTrackPoint(map, where[i], i), 0);
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel3->text(), QStringLiteral("База: отправлено 8, в очереди 0"), 30000);

        // The server goes away; what is recorded meanwhile waits in the queue.
        Server().Stop();
        for (int i = 8; i < 10; ++i)
            ASSERT_GT(RecordTrackPoint(map, where[i], i), 0) << "the map records while the database is away";
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusPanel3->text().startsWith(QStringLiteral("База: нет связи")), 30000);
        EXPECT_TRUE(form.StatusPanel3->text().endsWith(QStringLiteral("отправлено 8, в очереди 2")))
            << form.StatusPanel3->text().toStdString();
        Server().Start();
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel3->text(), QStringLiteral("База: отправлено 10, в очереди 0"), 60000);
        EXPECT_EQ(InDatabase(database), 10);
    }
    // Kept where the next run of the program looks: the configuration
    // folder's lotvel.conf, not the run's own settings folder.
    const QSettings kept(confFile, QSettings::IniFormat);
    EXPECT_TRUE(kept.value(QStringLiteral("database/send")).toBool());
    EXPECT_EQ(kept.value(QStringLiteral("database/vessel")).toString(), QStringLiteral("Бриз"));
    const QString conninfo = kept.value(QStringLiteral("database/conninfo")).toString();
    EXPECT_TRUE(conninfo.contains(QStringLiteral("dbname")));
    EXPECT_FALSE(conninfo.contains(QStringLiteral("secret"))) << conninfo.toStdString();
    EXPECT_FALSE(conninfo.contains(QStringLiteral("password"))) << conninfo.toStdString();

    // The next run sends as chosen, from the start.
    {
        TForm1 form;
        ASSERT_TRUE(form.OpenMap(QString::fromStdString(file)));
        ASSERT_GT(RecordTrackPoint(form.MapView1->GetMapHandle(), where[10], 10), 0);
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel3->text(), QStringLiteral("База: отправлено 1, в очереди 0"), 30000);
        EXPECT_EQ(InDatabase(database), 11);
        // A wrong string: the form says why and stays open.
        QTimer::singleShot(0, [&] {
            form.DbSendForm1->ConnInfoEdit->setText(QStringLiteral("not a connection string"));
            form.DbSendForm1->OkButton->click();
            EXPECT_TRUE(form.DbSendForm1->isVisible());
            EXPECT_TRUE(form.DbSendForm1->StatusLabel->text().startsWith(QStringLiteral("Строка подключения неверна")));
            form.DbSendForm1->CancelButton->click();
        });
        form.DbSend1->trigger();
        EXPECT_EQ(form.DbSending1->Current().conninfo, conninfo) << "the choice stays as it was";
    }
}

// Seconds a call takes on the window's thread.
template <class F>
double Timed(F&& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A server behind a link that stalls in the middle of a batch: the window
// never waits on the sender. Restarting it (a new choice), stopping it (the
// map closed) and the sending's end (the program closing) each return
// within 0.2 s.
TEST(MainWindowSending, StalledLinkNeverHoldsTheWindow)
{
    mapZuvEdozasStart();
    testkit::TempDir dir;
    const std::string file = dir / "survey.sit";
    const auto where = SurveyPositions(1500);
    HMAP made = CreateSurveyMap(file, false);
    mapBeginSiteBatch(made, made);
    for (int i = 0; i < 1500; ++i)
        ASSERT_GT(RecordTrackPoint(made, where[i], i), 0);
    mapCommitSiteBatch(made, made);
    mapCloseData(made);
    const std::string database = Server().NewDatabase();
    StallingProxy link(Server(), 20 * 1024);
    const QString through = QString::fromStdString(link.ConnInfo(database));
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
    auto sending = std::make_unique<TDbSending>();
    auto stalledAt = [&](int count) {
        for (int i = 0; i < 600 && link.Stalled() < count; ++i)
            QTest::qWait(50);
        QTest::qWait(300);  // well into the wait on the silent link
        return link.Stalled() >= count;
    };
    sending->Apply({true, through, QStringLiteral("Бриз")}, {});
    sending->SetMap(map);
    ASSERT_TRUE(stalledAt(1));
    const double restart = Timed([&] { sending->Apply({true, through + QStringLiteral(" application_name=again"), QStringLiteral("Бриз")}, {}); });
    ASSERT_TRUE(stalledAt(2));
    const double stop = Timed([&] { sending->SetMap(0); });
    sending->SetMap(map);
    ASSERT_TRUE(stalledAt(3));
    const double end = Timed([&] { sending.reset(); });
    std::printf("stopping a sender stalled on its link: restart %.3f s, stop %.3f s, end %.3f s\n", restart, stop, end);
    EXPECT_LT(restart, 0.2);
    EXPECT_LT(stop, 0.2);
    EXPECT_LT(end, 0.2);
    mapCloseData(map);
}

}  // namespace
