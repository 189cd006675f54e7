// The survey panel: the state of the survey in type that reads at arm's
// length on a moving boat (whether it records, the tack and the next fix
// number, the time, latitude and longitude of the last position, its plane X
// and Y, the antenna's height, the receiver's solution, the depth) and a
// state line with what the receiver and the recording have to say, always in
// sight; under them (beside them at the top or bottom of a window) the
// survey form's settings, which scroll on a low screen. Values the receiver
// gave turn grey with their age once it falls silent. It only shows the
// recorder's state.
#pragma once

#include "recorder.h"

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class TForm4;
class TSurveyAlarms;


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
    // What the receiver and the recording have to say (the form's status and
    // recording lines), wrapping: described «Состояние» for screen readers.
    QLabel* StateLine;
    // The form's settings, scrolling.
    QScrollArea* Settings;
    // A depth older than this is not shown: the sounder stopped or lost
    // the bottom, and an old figure would read as the depth here.
    static constexpr int kDepthShownMs = 2000;
    // A receiver silent longer than this: what it gave is shown as old.
    static constexpr int kReceiverStaleMs = 2000;

    // Another value row in large type, after the rows there are; its box is
    // named `label`. For the values the receiver and the sounder add.
    QLineEdit* AddValue(const QString& label);

    // The form beside the values (a panel at the top or bottom of a window)
    // or under them (a panel at the side).
    void SetSideBySide(bool sideBySide);

    // Shows the recorder's state now (it is shown whenever it changes).
    void ShowState();

    // The alarms in force stand under the values in red, each sounded once
    // when it begins.
    void SetAlarms(TSurveyAlarms* alarms);
    QLabel* AlarmLine = nullptr;  // described «Тревога»; hidden while none is in force

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* AddRow(const QString& label, int row, int column = 0, int span = 3);
    void ShowPosition();
    // The receiver's solution and the sounder's depth.
    void ShowReceiver();
    // The values' colours: flat on the panel; recording and a solution
    // below «Не ниже» in colours that cannot be missed, dimmed at night (a
    // dark window palette); the receiver's values grey while it is silent.
    void PaintValues();
    // The receiver has been silent longer than kReceiverStaleMs: for how
    // many seconds.
    std::optional<int> SilentSeconds() const;
    void ShowStateLine();

    TForm4* form_;
    // The form (and its recorder) may go before the panel: the program's
    // windows end one after another.
    QPointer<SurveyRecorder> recorder_;
    QBoxLayout* layout_;
    QWidget* top_;
    QGridLayout* values_;
};
