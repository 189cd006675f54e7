// Tests that open message boxes: the texts of the boxes shown while an
// action runs, each answered with OK as soon as it is up (also those that
// come once the action's call has returned, through the event queue).
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace testing_boxes {

// With `titles`, the boxes' captions go there in the same order.
template <class F>
QStringList BoxesDuring(F action, QStringList* titles = nullptr)
{
    QStringList texts;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            if (titles)
                *titles << box->windowTitle();
            box->accept();
        }
    });
    closer.start(5);
    action();
    QCoreApplication::processEvents();
    return texts;
}

}  // namespace testing_boxes
