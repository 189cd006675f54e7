#include "maptask.h"
#include "maptexts.h"
#include "zizadido.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Answers the next message box and keeps its text.
QString NextMessage(std::function<void()> action)
{
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        box->accept();
    });
    action();
    return text;
}

// The tests run from the build's bin folder, where the program's
// libraries are.
bool InProgramFolder()
{
    return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() ==
           QFileInfo(QStringLiteral(LOTVEL_BIN_DIR)).canonicalFilePath();
}

}  // namespace

TEST(MapTaskParams, RecordCarriesLanguageProgramAndMainWindow)
{
    QMainWindow main;
    SetMapLanguage(2);
    TMapTaskParams params;
    const FormTaskParams* r = params.Record();
    EXPECT_EQ(r->Language, 2);
    EXPECT_EQ(r->Reserve1, 0);
    EXPECT_EQ(r->Reserve2, 0);
    ASSERT_NE(r->HelpName, nullptr);
    ASSERT_NE(r->AppPath, nullptr);
    ASSERT_NE(r->AppName, nullptr);
    const std::string path = r->AppPath;
    EXPECT_EQ(path.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(path + r->AppName));
    EXPECT_EQ(std::string(r->AppName), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    EXPECT_EQ(r->Handle, reinterpret_cast<intptr_t>(&main));

    SetMapLanguage(1);
    TMapTaskParams noHelp(false);
    EXPECT_EQ(noHelp.Record()->Language, 1);
    EXPECT_EQ(noHelp.Record()->HelpName, nullptr);
    SetMapLanguage(2);
}

TEST(MapLibrary, LoadsByNameBesideTheProgram)
{
    ASSERT_TRUE(InProgramFolder());
    TMapLibrary library(QStringLiteral("ZIZADIDO.DLL"));
    ASSERT_TRUE(library.IsLoaded());
    auto load = library.Resolve<int (*)(const char*, PictureInfo*)>("LoadBmpInformation");
    ASSERT_NE(load, nullptr);
    PictureInfo info;
    std::memset(&info, 1, sizeof info);
    EXPECT_EQ(load("/no/such/file.bmp", &info), 0);
    EXPECT_EQ(info.Width, 0);
}

TEST(MapLibrary, MissingLibraryAndEntryPointAreReported)
{
    SetMapLanguage(2);
    QString text = NextMessage([] {
        TMapLibrary library(QStringLiteral("NOSUCH.DLL"));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_EQ(library.Resolve<void (*)()>("Anything"), nullptr);
    });
    EXPECT_EQ(text, QStringLiteral("Невозможно загрузить библиотеку NOSUCH.DLL"));

    text = NextMessage([] {
        TMapLibrary library(QStringLiteral("ZIZADIDO.DLL"));
        EXPECT_EQ(library.Resolve<void (*)()>("NoSuchEntry"), nullptr);
    });
    EXPECT_EQ(text, QStringLiteral("Невозможно найти процедуру в библиотеке ZIZADIDO.DLL : NoSuchEntry"));

    SetMapLanguage(1);
    text = NextMessage([] { TMapLibrary library(QStringLiteral("NOSUCH.DLL")); });
    EXPECT_EQ(text, QStringLiteral("Error in library loading NOSUCH.DLL"));
    SetMapLanguage(2);
}
