// The program's start on a library older than the map components accept:
// the user is told why in a message box and the program ends with status 1.
#include "program.h"

#include "zuvedoza.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

// The library's entry point as an old library answers it.
extern "C" int mapGetMapApiVersion(void)
{
    return MAPAPIVERSION_MIN - 1;
}

namespace {

TEST(OldEngine, StartShowsTheReasonAndEndsWithStatus1)
{
    QStringList shown;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->close();
        }
    });
    closer.start();
    EXPECT_EQ(RunLotvel({QStringLiteral("lotvel")}), 1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Некорректная версия zuvedoza.dll - Ostrafel.")});
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }))
        << "no window stays";
}

}  // namespace
