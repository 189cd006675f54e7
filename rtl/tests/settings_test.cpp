#include "rtl.h"
#include "settings.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// What a run keeps is in lotvel.conf of the configuration folder, and the
// next run finds it there; Qt's own settings stay out of it.
TEST(UserSettings, LastBetweenRunsInTheProgramsConfigurationFolder)
{
    const QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    EXPECT_EQ(rtl::UserConfigFolder(), (config.path() + "/lotvel").toStdString());
    rtl::UserSettings()->setValue("survey/baud", 38400);
    EXPECT_EQ(rtl::UserSettings()->value("survey/baud").toInt(), 38400);
    EXPECT_TRUE(QFileInfo::exists(config.path() + "/lotvel/lotvel.conf"));
    EXPECT_FALSE(QSettings().contains("survey/baud"));

    qunsetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/surveyor");
    EXPECT_EQ(rtl::UserConfigFolder(), "/home/surveyor/.config/lotvel");
    qunsetenv("HOME");
    EXPECT_EQ(rtl::UserConfigFolder(), "");
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", before);
}
