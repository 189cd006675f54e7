// The survey panel: the survey form and, beside it, the state of the survey
// in type that reads at arm's length on a moving boat: whether it records,
// the tack and the next fix number, the time, latitude and longitude of the
// last position, its plane X and Y, the antenna's height, and a place for
// what the receiver and a sounder add. It only shows the recorder's state.
#pragma once

#include "recorder.h"

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class TForm4;


class TSurveyPanel : public QWidget {
    Q_OBJECT

public:
    // The panel takes the form in (it becomes the form's parent).
    explicit TSurveyPanel(TForm4* form, QWidget* parent = nullptr);

    TForm4* Form() const { return form_; }

    // The values; each is named as its label for screen readers.
    QLineEdit* RecordValue;     // «Запись»: «Идёт запись» / «Запись не идёт»
    QLineEdit* TackValue;       // «Галс»
    QLineEdit* NumberValue;     // «№ ОМС»: the number of the next fix
    QLineEdit* TimeValue;       // «Время»: UTC time of the last position
    QLineEdit* LatitudeValue;   // «Широта»
    QLineEdit* LongitudeValue;  // «Долгота»
    QLineEdit* XValue;          // «X»: plane metres, north
    QLineEdit* YValue;          // «Y»: plane metres, east, the zone in front
    QLineEdit* HeightValue;     // «Высота антенны»: the receiver's altitude
    QLineEdit* SolutionValue;   // «Решение»: the fix quality in words, red below «Не ниже»
    QLineEdit* SatellitesValue; // «Спутники»
    QLineEdit* HdopValue;       // «HDOP»
    QLineEdit* DepthValue;      // «Глубина»: below the surface, none when no depth came lately
    // A depth older than this is not shown: the sounder stopped or lost
    // the bottom, and an old figure would read as the depth here.
    static constexpr int kDepthShownMs = 2000;

    // Another value row in large type, after the rows there are; its box is
    // named `label`. For the values the receiver and the sounder add.
    QLineEdit* AddValue(const QString& label);

    // The form beside the values (a panel at the top or bottom of a window)
    // or under them (a panel at the side).
    void SetSideBySide(bool sideBySide);

    // Shows the recorder's state now (it is shown whenever it changes).
    void ShowState();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* AddRow(const QString& label, int row, int column = 0, int span = 3);
    void ShowPosition();
    // The receiver's solution and the sounder's depth.
    void ShowReceiver();
    // The values' colours: flat on the panel; recording and a solution
    // below «Не ниже» in colours that cannot be missed, dimmed at night (a
    // dark window palette).
    void PaintValues();

    TForm4* form_;
    // The form (and its recorder) may go before the panel: the program's
    // windows end one after another.
    QPointer<SurveyRecorder> recorder_;
    QBoxLayout* layout_;
    QGridLayout* values_;
};
