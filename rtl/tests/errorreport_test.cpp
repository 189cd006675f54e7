#include "errorreport.h"
#include "rtl.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

}  // namespace

// A handler that keeps failing while the first box is open must not stack
// more boxes: the open one counts the errors and shows the latest.
TEST(ErrorReport, FurtherErrorsFoldIntoTheOpenBox)
{
    int boxes = 0;
    QString text, informative;
    int further = -1;

    // A timer is not re-entered while its own handler runs, so the first
    // error comes from one source and the further ones from another.
    int failures = 0;
    auto fail = rtl::Guarded([&] {
        ++failures;
        throw rtl::Exception("tick " + std::to_string(failures));
    });
    QTimer failing;
    failing.setInterval(5);
    QObject::connect(&failing, &QTimer::timeout, fail);
    QTimer::singleShot(0, fail);

    // While the first box is open the timer fails a few more times; a
    // stacked box would sit on top with a later text.
    QElapsedTimer waited;
    waited.start();
    QTimer checker;
    checker.setInterval(10);
    QObject::connect(&checker, &QTimer::timeout, [&] {
        QMessageBox* box = OpenBox();
        if (!box || (rtl::ErrorReport::Instance().FurtherErrors() < 3 && waited.elapsed() < 10000))
            return;
        text = box->text();
        informative = box->informativeText();
        further = rtl::ErrorReport::Instance().FurtherErrors();
        failing.stop();
        checker.stop();
        box->accept();
        boxes = OpenBox() ? 2 : 1;
    });
    checker.start();
    QTimer::singleShot(1, [&] { failing.start(); });
    QElapsedTimer clock;
    clock.start();
    while (boxes == 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, "tick 1");
    EXPECT_GE(further, 3);
    EXPECT_TRUE(informative.contains(QString::number(further)));
    EXPECT_TRUE(informative.contains(QStringLiteral("tick %1").arg(further + 1)));
    EXPECT_FALSE(rtl::ErrorReport::Instance().IsShowing());
}

TEST(ErrorReport, SilentAbortShowsNothing)
{
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = OpenBox() != nullptr; if (shown) OpenBox()->accept(); });
    rtl::Guarded([] { throw rtl::EAbort(); })();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

// Nothing is persisted: Qt's own settings (the file dialog's shared state
// among them) go to a folder of the application's own, not to the user's
// configuration.
TEST(Application, SettingsGoToAThrowAwayFolder)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QString written;
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        written = settings.fileName();
        ASSERT_FALSE(written.startsWith(config + '/')) << written.toStdString();
        settings.setValue(QStringLiteral("probe"), 1);
    }
    EXPECT_TRUE(QFileInfo::exists(written)) << written.toStdString();
    const QString system = QSettings(QSettings::SystemScope, QStringLiteral("QtProject")).fileName();
    EXPECT_FALSE(system.startsWith(QStringLiteral("/etc/"))) << system.toStdString();
}
