#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rtl {

QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QString UserFilePath(const QString& name) { return UserFilePath(name, ProgramFolder(), QDir::homePath()); }

QString UserFilePath(const QString& name, const QString& programFolder, const QString& homeFolder)
{
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    // An installed program's folder is never the place for a user's maps,
    // not even when it is writable (root may write anywhere).
    const bool buildTree =
        QFileInfo(programFolder).isWritable() && !QFileInfo::exists(InstalledFolder(Shipped::Data, programFolder));
    return QDir::cleanPath((buildTree ? programFolder : homeFolder) + QLatin1Char('/') + name);
}

QString InstalledFolder(Shipped kind, const QString& programFolder)
{
    // Relative to the program's folder, so an installation may be moved.
    const char* relative = kind == Shipped::Data ? LOTVEL_DATA_FROM_BIN : LOTVEL_LIBS_FROM_BIN;
    return QDir::cleanPath(programFolder + QLatin1Char('/') + QString::fromUtf8(relative));
}

QString ShippedFilePath(const QString& name, Shipped kind) { return ShippedFilePath(name, kind, ProgramFolder()); }

QString ShippedFilePath(const QString& name, Shipped kind, const QString& programFolder)
{
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    const QString beside = QDir::cleanPath(programFolder + QLatin1Char('/') + name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(InstalledFolder(kind, programFolder) + QLatin1Char('/') + name);
    return QFileInfo::exists(installed) ? installed : beside;
}

}  // namespace rtl
