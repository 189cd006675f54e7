/*
 * Builds the parameter record that the dialog library's calls take, and loads a by-name shared
 * library for the length of one call. TMapTaskParams owns the strings that FillFormTaskParams only
 * points at, so the record stays valid while the holder lives. TMapLibrary opens its file with
 * dlopen and resolves entry points with dlsym. Each failure goes through Report, which joins
 * interface text 25 or 26, the file, the searched folders when the file is absent, and dlerror's
 * reason. ShowLibraryMessage then shows that text in a modal warning box.
 */
#include "maptask.h"

#include "maptexts.h"
#include "paths.h"

#include "cp1251.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

namespace {

// Gives 0 when the application object is not a QApplication, because top-level widgets exist only
// in a widget application. Otherwise it gives the first QMainWindow among the top-level widgets,
// as an integer, or 0 when there is none.
intptr_t MainWindowHandle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return reinterpret_cast<intptr_t>(w);
    return 0;
}

}  // namespace

void FillFormTaskParams(FormTaskParams& record, const std::string& helpName, const std::string& appPath,
                        const std::string& appName)
{
    // Resets every field first, so any field not set below is zero rather than left over from an
    // earlier fill.
    record = FormTaskParams{};
    record.Language = MapLanguage();
    // Only the pointers are stored. The caller's strings must outlive the record and must not be
    // reassigned while it is in use.
    record.HelpName = helpName.c_str();
    record.AppPath = appPath.c_str();
    record.AppName = appName.c_str();
    record.Handle = MainWindowHandle();
}

TMapTaskParams::TMapTaskParams(bool helpEnabled)
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The record's strings are code page 1251 like every string the
    // libraries take. A folder that code page cannot hold is passed with
    // stand-ins: the dialogs only show these names, they never open them.
    appPath_ = cp1251::FromUtf8Lossy((program.absolutePath() + '/').toStdString());
    appName_ = cp1251::FromUtf8Lossy(program.fileName().toStdString());
    // Fills the record after the members are set, since it stores their c_str pointers.
    FillFormTaskParams(record_, helpName_, appPath_, appName_);
    if (!helpEnabled)
        record_.HelpName = nullptr;
}

void ShowLibraryMessage(const QString& text)
{
    // exec blocks until the user presses OK.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Лотвел"), text, QMessageBox::Ok);
    box.exec();
}

QString TMapLibrary::FileFor(const QString& dllName)
{
    // Lowers the case first, so ".DLL" and ".dll" are both cut: "RARODOZE.DLL" becomes "rarodoze",
    // and the file looked for is "librarodoze.so".
    QString base = dllName.toLower();
    if (base.endsWith(QLatin1String(".dll")))
        base.chop(4);
    // Beside the program in a build tree, in the private library folder of an
    // installation.
    return rtl::ShippedFilePath(QStringLiteral("lib") + base + QStringLiteral(".so"), rtl::Shipped::Library);
}

QStringList TMapLibrary::Folders()
{
    return {rtl::ProgramFolder(), rtl::InstalledFolder(rtl::Shipped::Library)};
}

TMapLibrary::TMapLibrary(const QString& dllName) : TMapLibrary(dllName, FileFor(dllName)) {}

TMapLibrary::TMapLibrary(const QString& dllName, const QString& file) : dllName_(dllName), file_(file)
{
    // Clears any earlier error, so the dlerror read after a failure describes this dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved dependency
    // fails here, where it is reported, rather than at its first call. RTLD_LOCAL keeps its
    // symbols out of the global namespace.
    handle_ = dlopen(QFile::encodeName(file_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror may return null, and null is turned into an empty reason.
        const char* why = dlerror();
        ShowLibraryMessage(Report(25, dllName_, QString::fromLocal8Bit(why ? why : "")));
    }
}

TMapLibrary::~TMapLibrary()
{
    if (handle_)
        dlclose(handle_);
}

TMapLibrary::Address TMapLibrary::ResolveAddress(const char* entry)
{
    // After a failed load this gives nullptr with no second report, since the load failure was
    // already shown.
    if (!handle_)
        return nullptr;
    dlerror();
    auto address = reinterpret_cast<Address>(dlsym(handle_, entry));
    if (!address) {
        const char* why = dlerror();
        // The name in the report reads "NAME : entry", for example "RARODOZE.DLL : SomeEntry".
        ShowLibraryMessage(Report(26, dllName_ + QStringLiteral(" : ") + QString::fromLatin1(entry),
                                  QString::fromLocal8Bit(why ? why : "")));
    }
    return address;
}

QString TMapLibrary::Report(int index, const QString& what, const QString& reason) const
{
    // English only for language 1; language 2 gets the Russian labels.
    const bool english = MapLanguage() == 1;
    const QFileInfo file(file_);
    QString text = MapMessage(index) + ' ' + what + '\n';
    text += (english ? QStringLiteral("File: ") : QStringLiteral("Файл: ")) + file.absoluteFilePath() + '\n';
    // Where a file that is not there was looked for.
    if (!file.exists()) {
        text += english ? QStringLiteral("Looked for %1 in: ") : QStringLiteral("Файл %1 искали в папках: ");
        text = text.arg(file.fileName()) + Folders().join(QStringLiteral(", ")) + '\n';
    }
    text += (english ? QStringLiteral("Reason: ") : QStringLiteral("Причина: ")) + reason;
    return text;
}
