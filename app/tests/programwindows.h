// The windows of the program RunLotvel runs, found from inside its event
// loop: the main window and the survey form (docked in the main window's
// panel, so among all widgets rather than the top-level ones).
#pragma once

#include "Unit1.h"
#include "Unit4.h"

#include <QApplication>

#include <utility>

inline std::pair<TForm1*, TForm4*> ProgramWindows()
{
    TForm1* main = nullptr;
    TForm4* survey = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* f = dynamic_cast<TForm1*>(w))
            main = f;
        if (auto* f = dynamic_cast<TForm4*>(w))
            survey = f;
    }
    return {main, survey};
}
