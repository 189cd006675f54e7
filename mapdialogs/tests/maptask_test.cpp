/*
 * Tests the map task record and the library loader. The record is built from the current language,
 * the program's folder and file name and the main window. The loader finds a library by its
 * Windows-style name beside the program and reports load or entry-point failures in a message box.
 * NextMessage answers that box from a zero-delay timer and returns its text. The message texts
 * depend on the language, so each test sets it and leaves it at 2.
 */
#include "maptask.h"
#include "maptexts.h"
#include "zizadido.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Answers the next message box and keeps its text.
QString NextMessage(std::function<void()> action)
{
    QString text;
    // The timer only fires once an event loop runs, which here is the modal box's own loop started
    // inside action(). If no box is modal then, nothing is read and the returned text stays empty.
    QTimer::singleShot(0, [&] {
        // qobject_cast gives null when the active modal widget is some other kind of dialog, and
        // that dialog is left open.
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
    // Both sides are made canonical so that links or relative parts cannot make the same folder
    // look different.
    return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() ==
           QFileInfo(QStringLiteral(LOTVEL_BIN_DIR)).canonicalFilePath();
}

}  // namespace

TEST(MapTaskParams, RecordCarriesLanguageProgramAndMainWindow)
{
    // The record's Handle is expected to be this window's address, so the window must exist before
    // the record is built.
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
    // AppPath ends in a slash so that AppPath + AppName is the program's file, checked on disk
    // next.
    EXPECT_EQ(path.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(path + r->AppName));
    EXPECT_EQ(std::string(r->AppName), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    EXPECT_EQ(r->Handle, reinterpret_cast<intptr_t>(&main));

    SetMapLanguage(1);
    // With false the record has no help name, and it carries the language set just before it, here
    // 1.
    TMapTaskParams noHelp(false);
    EXPECT_EQ(noHelp.Record()->Language, 1);
    EXPECT_EQ(noHelp.Record()->HelpName, nullptr);
    SetMapLanguage(2);
}

TEST(MapLibrary, LoadsByNameBesideTheProgram)
{
    // The library is looked for beside the program, so the test stops here when run from any other
    // folder.
    ASSERT_TRUE(InProgramFolder());
    TMapLibrary library(QStringLiteral("ZIZADIDO.DLL"));
    ASSERT_TRUE(library.IsLoaded());
    auto load = library.Resolve<int (*)(const char*, PictureInfo*)>("LoadBmpInformation");
    ASSERT_NE(load, nullptr);
    PictureInfo info;
    // Filling info with nonzero bytes lets the zero width below show that the failed call still
    // cleared it.
    std::memset(&info, 1, sizeof info);
    EXPECT_EQ(load("/no/such/file.bmp", &info), 0);
    EXPECT_EQ(info.Width, 0);
}

// A library that cannot be loaded, or lacks an entry point, is reported with
// the interface text, the file looked for, where it was looked for and the
// system's reason.
TEST(MapLibrary, MissingLibraryAndEntryPointAreReported)
{
    SetMapLanguage(2);
    const QString folder = QCoreApplication::applicationDirPath();
    QString text = NextMessage([] {
        TMapLibrary library(QStringLiteral("NOSUCH.DLL"));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_EQ(library.Resolve<void (*)()>("Anything"), nullptr);
    });
    // A missing library gives four lines: the interface text with the given name, the full path
    // tried, the folders searched, and the system loader's reason.
    QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Невозможно загрузить библиотеку NOSUCH.DLL"));
    // The name is mapped to a shared object: NOSUCH.DLL becomes libnosuch.so, lower case with a
    // lib prefix and .so in place of .DLL.
    EXPECT_EQ(lines[1], QStringLiteral("Файл: ") + folder + QStringLiteral("/libnosuch.so"));
    EXPECT_EQ(lines[2], QStringLiteral("Файл libnosuch.so искали в папках: ") + TMapLibrary::Folders().join(", "));
    EXPECT_TRUE(TMapLibrary::Folders().contains(folder));
    EXPECT_EQ(lines[3], QStringLiteral("Причина: ") + folder +
                            QStringLiteral("/libnosuch.so: cannot open shared object file: No such file or directory"));

    text = NextMessage([] {
        TMapLibrary library(QStringLiteral("ZIZADIDO.DLL"));
        EXPECT_EQ(library.Resolve<void (*)()>("NoSuchEntry"), nullptr);
    });
    lines = text.split('\n');
    // A library that loads but lacks the entry point gives three lines, with no folder list
    // because the file was found.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Невозможно найти процедуру в библиотеке ZIZADIDO.DLL : NoSuchEntry"));
    EXPECT_EQ(lines[1], QStringLiteral("Файл: ") + folder + QStringLiteral("/libzizadido.so"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Причина: "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("NoSuchEntry"))) << lines[2].toStdString();

    SetMapLanguage(1);
    text = NextMessage([] { TMapLibrary library(QStringLiteral("NOSUCH.DLL")); });
    // With language 1 the same failure starts with the English text and the "File: " prefix.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error in library loading NOSUCH.DLL\nFile: "))) << text.toStdString();
    SetMapLanguage(2);
}

// A file that is there but is no library says why it does not load.
TEST(MapLibrary, AFileThatDoesNotLoadSaysWhy)
{
    SetMapLanguage(2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("librarodoze.so"));
    QFile junk(file);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library\n");
    junk.close();
    // The second argument names the file directly, so there is no folder search and no folder
    // line. The 14 bytes written are too few for the loader, which says "file too short".
    const QString text = NextMessage([&] { TMapLibrary library(QStringLiteral("RARODOZE.DLL"), file); });
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Невозможно загрузить библиотеку RARODOZE.DLL"));
    EXPECT_EQ(lines[1], QStringLiteral("Файл: ") + file);
    EXPECT_EQ(lines[2], QStringLiteral("Причина: ") + file + QStringLiteral(": file too short"));
}
