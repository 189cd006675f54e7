// Where the program's files are: the files the user names for writing, and
// the files that ship with the program (classifier, samples, the libraries
// loaded by name), in a build tree as in an installation.
#pragma once

#include <QString>

namespace rtl {

// The folder of the program's own executable, without a trailing separator.
QString ProgramFolder();

// The full path of a file the user names for writing: an absolute name as
// it is; a relative one in the program's folder when the program runs where
// it was built (a writable folder that is not an installation), else in the
// user's home folder.
QString UserFilePath(const QString& name);
// The same for a given program folder and home folder.
QString UserFilePath(const QString& name, const QString& programFolder, const QString& homeFolder);

// What ships with the program: data files (the classifier, sample data) and
// the libraries loaded by name.
enum class Shipped { Data, Library };

// The full path of a shipped file: an absolute name as it is; a relative one
// beside the program when it is there (a build tree), else in the installed
// folder of its kind. When it is in neither, the path beside the program, so
// that a report names where it was looked for first.
QString ShippedFilePath(const QString& name, Shipped kind);
// The same seen from a given program folder.
QString ShippedFilePath(const QString& name, Shipped kind, const QString& programFolder);

// The installed folder of a kind, seen from a program folder.
QString InstalledFolder(Shipped kind, const QString& programFolder = ProgramFolder());

}  // namespace rtl
