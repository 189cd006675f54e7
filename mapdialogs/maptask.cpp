#include "maptask.h"

#include "maptexts.h"
#include "paths.h"

#include "cp1251.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

namespace {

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
    record = FormTaskParams{};
    record.Language = MapLanguage();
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
    FillFormTaskParams(record_, helpName_, appPath_, appName_);
    if (!helpEnabled)
        record_.HelpName = nullptr;
}

void ShowLibraryMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Лотвел"), text, QMessageBox::Ok);
    box.exec();
}

QString TMapLibrary::FileFor(const QString& dllName)
{
    QString base = dllName.toLower();
    if (base.endsWith(QLatin1String(".dll")))
        base.chop(4);
    // Beside the program in a build tree, in the private library folder of an
    // installation.
    return rtl::ShippedFilePath(QStringLiteral("lib") + base + QStringLiteral(".so"), rtl::Shipped::Library);
}

TMapLibrary::TMapLibrary(const QString& dllName) : dllName_(dllName), library_(FileFor(dllName))
{
    if (!library_.load())
        ShowLibraryMessage(MapMessage(25) + ' ' + dllName_);
}

TMapLibrary::~TMapLibrary()
{
    if (library_.isLoaded())
        library_.unload();
}

QFunctionPointer TMapLibrary::ResolveAddress(const char* entry)
{
    if (!library_.isLoaded())
        return nullptr;
    QFunctionPointer address = library_.resolve(entry);
    if (!address)
        ShowLibraryMessage(MapMessage(26) + ' ' + dllName_ + QStringLiteral(" : ") + QString::fromLatin1(entry));
    return address;
}
