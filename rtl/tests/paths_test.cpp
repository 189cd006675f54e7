#include "paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Relative names land beside a program that runs where it was built, and in
// the home folder for an installed one; absolute names stay as they are.
TEST(Paths, UserFilesLandBesideABuiltProgramAndAtHomeForAnInstalledOne)
{
    QTemporaryDir root;
    const QString built = root.filePath("build/bin"), installed = root.filePath("usr/bin"),
                  home = root.filePath("home/surveyor");
    QDir().mkpath(built);
    QDir().mkpath(installed);
    QDir().mkpath(rtl::InstalledFolder(rtl::Shipped::Data, installed));

    EXPECT_EQ(rtl::UserFilePath("new.map", built, home), built + "/new.map");
    EXPECT_EQ(rtl::UserFilePath("maps/../new.map", built, home), built + "/new.map");
    EXPECT_EQ(rtl::UserFilePath("new.map", installed, home), home + "/new.map");
    EXPECT_EQ(rtl::UserFilePath("/srv/survey/new.map", installed, home), "/srv/survey/new.map");
    EXPECT_EQ(rtl::UserFilePath("/srv/survey/new.map", built, home), "/srv/survey/new.map");
    EXPECT_TRUE(rtl::InstalledFolder(rtl::Shipped::Data, installed).startsWith(root.filePath("usr/share/")));
}

// The classifier of the build tree lies beside the test programs.
TEST(Paths, ShippedFilesAreFoundBesideTheProgram)
{
    EXPECT_EQ(rtl::ShippedFilePath("plan501.rsc", rtl::Shipped::Data), rtl::ProgramFolder() + "/plan501.rsc");
    EXPECT_EQ(rtl::ShippedFilePath("/x/y.rsc", rtl::Shipped::Data), "/x/y.rsc");
}
