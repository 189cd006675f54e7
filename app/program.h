// Program start: the interface language, the five windows in their order,
// a map named on the command line, then the message loop.
#pragma once

#include <QStringList>

class TForm1;
class TForm4;
class TSurveyPanel;

// Runs the program in the application object that exists; `arguments` as
// QCoreApplication::arguments() gives them (an optional map file after the
// program's name). Returns the exit status: 1 when the map library is too
// old (the user is told why first).
int RunLotvel(const QStringList& arguments);


// Puts the survey form into the main window's survey panel, docked beside
// the map (the form beside the survey's state when the panel lies at the top
// or bottom, under it at a side), and gives the form the main window's map
// components. The panel belongs to the main window from then on.
TSurveyPanel* DockSurveyForm(TForm1& main, TForm4& form);
