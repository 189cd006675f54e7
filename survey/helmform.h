// «Рулевой»: the helmsman's display. Large figures readable at arm's length
// from a laptop in daylight, a dark or light scheme, optionally on top of
// the other windows; it shows the survey's planned-line reading (the
// recorder's SurveyLines) on every change and sounds an alert the first
// time the vessel goes past the tolerance. It computes nothing itself.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class SurveyLines;
class THelmBar;

class THelmForm : public QWidget {
    Q_OBJECT
public:
    explicit THelmForm(QWidget* parent = nullptr);
    ~THelmForm() override;

    void SetLines(SurveyLines* lines);

    // The values: read-only boxes, so a screen reader reads each by its
    // name (its caption) and its text.
    QLabel* LineLabel;       // the active line, or why there is none
    QLineEdit* OffsetLabel;     // «Отклонение»
    QLineEdit* SideLabel;       // «Править»: the way to steer back to the line
    QLineEdit* BoatLabel;       // «Судно»: on which side of the line the vessel is
    QLineEdit* RemainingLabel;  // «Осталось»
    QLineEdit* TimeLabel;       // «Время до конца»
    QLineEdit* SpeedLabel;      // «Скорость»
    QLineEdit* CourseLabel;     // «Курс истинный»: course over ground
    QLineEdit* SteerLabel;      // «Курс на галс истинный»
    QLabel* WhyLabel;        // why the values are "—"
    THelmBar* Bar;           // the offset to scale, the tolerance marked
    QCheckBox* DarkCheck;    // «Тёмная схема»
    QCheckBox* OnTopCheck;   // «Поверх окон»

    // Shows the lines' reading now.
    void Show();
    // How many alerts sounded (tests read it; the sound itself is the
    // desktop's bell).
    int Alerts() const { return alerts_; }

private:
    void SetDark(bool dark);
    void Alert();

    SurveyLines* lines_ = nullptr;
    int alerts_ = 0;
};
