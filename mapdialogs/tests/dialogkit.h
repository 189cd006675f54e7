// Helpers of the map dialogs' tests: a folder of their own, maps made in it,
// and modal dialogs answered from a timer.
#pragma once

#include "cp1251.h"
#include "testkit.h"
#include "zuvedoza.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace dialogkit {

using testkit::Rsc;
using testkit::TempDir;
inline std::string Fixture(const std::string& name) { return std::string(LOTVEL_SOURCE_DIR) + "/" + name; }

// A plan 1000 x 1000 m at 1:2000 with the program's classifier; closed.
inline std::string MakePlan(const std::string& file, const std::string& rsc = Rsc())
{
    MAPPLANREC rec{};
    rec.Length = sizeof rec;
    rec.Sheet.Length = sizeof rec.Sheet;
    std::snprintf(rec.Name, sizeof rec.Name, "Plan");
    rec.Scale = 2000;
    rec.Sheet.Corner[1] = {1000, 0};
    rec.Sheet.Corner[2] = {1000, 1000};
    rec.Sheet.Corner[3] = {0, 1000};
    const HMAP map = mapCreatePlane(file.c_str(), rsc.c_str(), &rec);
    EXPECT_NE(map, 0) << file;
    mapCloseData(map);
    return file;
}

// A user map at 1:2000 with the given classifier; closed.
inline std::string MakeSite(const std::string& file, const std::string& rsc = Rsc())
{
    MAPSITEREC rec{};
    rec.Length = sizeof rec;
    std::snprintf(rec.Name, sizeof rec.Name, "Site");
    rec.Kind = 1;
    rec.Scale = 2000;
    const HMAP map = mapCreateSite(file.c_str(), rsc.c_str(), &rec);
    EXPECT_NE(map, 0) << file;
    mapCloseData(map);
    return file;
}

// A small classifier of its own (UTF-8 JSON text) written to `file`.
inline std::string WriteText(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// Runs `call` with the modal dialog that it opens answered by `answer`;
// fails the test when no dialog appeared, and when the dialog is still open
// ten seconds after its answer (it is then rejected, so a test never hangs).
template <class Call>
auto WithDialog(std::function<void(QDialog*)> answer, Call call)
{
    QPointer<QDialog> answered;
    QElapsedTimer since;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (answered) {
            if (answered->isVisible() && since.elapsed() > 10000) {
                ADD_FAILURE() << "the dialog stayed open after its answer";
                timer.stop();
                answered->reject();
            }
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || since.isValid())
            return;
        answered = dialog;
        since.start();
        answer(dialog);
    });
    timer.start();
    auto result = call();
    EXPECT_TRUE(since.isValid()) << "no dialog appeared";
    return result;
}

// Types `name` into a file dialog's name box as a user does: with the box
// holding the keyboard focus, which makes the dialog drop the file the list
// had selected (a list selection otherwise wins over the typed name). The
// box, or nullptr when the dialog has none.
inline QLineEdit* TypeFileName(QDialog* dialog, const QString& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return nullptr;
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(name);
    return edit;
}

}  // namespace dialogkit

// Readable values in the tests' failure messages.
#include <QColor>
#include <ostream>
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QColor& colour, std::ostream* os) { *os << colour.name().toStdString(); }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']'; }
