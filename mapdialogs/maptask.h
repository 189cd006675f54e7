// The parameter record every dialog of the dialog library receives, and the
// loading of the by-name libraries with its report to the user.
#pragma once

#include "zuvedoza_records.h"

#include <QString>
#include <QStringList>
#include <string>

// Holds a filled FormTaskParams and the strings it points at, so that they
// stay valid for the whole call. Neither copyable nor movable: the record
// points into the object itself.
class TMapTaskParams {
public:
    // With help disabled the record's help-file address is 0.
    explicit TMapTaskParams(bool helpEnabled = true);
    TMapTaskParams(const TMapTaskParams&) = delete;
    TMapTaskParams& operator=(const TMapTaskParams&) = delete;

    FormTaskParams* Record() { return &record_; }

private:
    std::string helpName_;
    std::string appPath_;
    std::string appName_;
    FormTaskParams record_{};
};

// Fills a record for a call: language, help file (the application has none:
// an empty name), the program's folder with a trailing separator and its file
// name, and the main window (a QWidget pointer, 0 when there is none). The
// strings belong to the caller's holder; prefer TMapTaskParams.
void FillFormTaskParams(FormTaskParams& record, const std::string& helpName, const std::string& appPath,
                        const std::string& appName);

// One by-name library for the length of one call: loaded beside the program
// when constructed, unloaded when destroyed. A library or entry point that is
// missing is reported in a message box with the interface texts, followed by
// the file looked for, the folders it was looked for in and the system's
// reason.
class TMapLibrary {
public:
    // dllName is the name the user sees ("RARODOZE.DLL"); the file loaded is
    // lib<name in lower case>.so from the program's folder, else from the
    // installation's private library folder.
    explicit TMapLibrary(const QString& dllName);
    // The same with the file given (a test's own).
    TMapLibrary(const QString& dllName, const QString& file);
    ~TMapLibrary();
    TMapLibrary(const TMapLibrary&) = delete;
    TMapLibrary& operator=(const TMapLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }

    // The entry point, or nullptr after the report.
    template <class F>
    F Resolve(const char* entry)
    {
        return reinterpret_cast<F>(ResolveAddress(entry));
    }

    // The file that is loaded for a name the user sees.
    static QString FileFor(const QString& dllName);
    // The folders a by-name library is looked for in, in order.
    static QStringList Folders();

private:
    using Address = void (*)();
    Address ResolveAddress(const char* entry);
    // The interface text `index`, the library's name and what the system
    // said: the file, where it was looked for, why.
    QString Report(int index, const QString& what, const QString& reason) const;

    QString dllName_;
    QString file_;
    void* handle_ = nullptr;
};

// The message box of the library-loading report.
void ShowLibraryMessage(const QString& text);
