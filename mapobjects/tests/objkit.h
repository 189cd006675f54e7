// Helpers of the map object's tests: answering the dialog library's modal
// pick window, and a map file the library can only read.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace objkit {

// Answers the next modal dialog as soon as it is up. Deleting the returned
// watcher stops waiting for one.
inline QTimer* AnswerDialog(std::function<void(QDialog*)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start(10);
    return poll;
}

// Answers the next pick window: writes the codes it lists into `codes`,
// then takes the first object (OK) or, when none is listed, cancels.
inline void TakeFirstPick(QStringList* codes)
{
    AnswerDialog([codes](QDialog* dialog) {
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Objects"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            *codes << list->topLevelItem(i)->text(1);
        if (list && list->topLevelItemCount() > 0) {
            list->setCurrentItem(list->topLevelItem(0));
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

// Makes `file` (in `folder`) one the library opens read-only and runs
// `open` with it. Permission bits do not bind the superuser, so as root the
// opening runs as nobody; the document stays read-only afterwards.
inline bool OpenReadOnly(const std::string& folder, const std::string& file, const std::function<bool()>& open)
{
    if (::chmod(folder.c_str(), 0777) != 0 || ::chmod(file.c_str(), 0444) != 0)
        return false;
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    const bool opened = open();
    if (root)
        ::setfsuid(0);
    return opened;
}

}  // namespace objkit
