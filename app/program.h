// Program start: the interface language, the five windows in their order,
// a map named on the command line, then the message loop.
#pragma once

#include <QStringList>

// Runs the program in the application object that exists; `arguments` as
// QCoreApplication::arguments() gives them (an optional map file after the
// program's name). Returns the exit status: 1 when the map library is too
// old (the user is told why first).
int RunLotvel(const QStringList& arguments);

