#include "surveypanel.h"

#include "Unit4.h"
#include "depth.h"
#include "geodesy.h"
#include "recorder.h"
#include "alarms.h"

#include <QEvent>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

const QString kNone = QStringLiteral("—");

// Large type for the values, a little larger than the labels' own.
constexpr double kValueScale = 1.7;
constexpr double kLabelScale = 1.15;

// A window palette this dark is the night one.
bool IsNight(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 100; }

// Plane metres with the thousands apart, to the centimetre: "6 153 456.78 м".
QString Metres(double value)
{
    QString text = QString::number(value, 'f', 2);
    const qsizetype point = text.indexOf('.');
    const qsizetype first = text.startsWith('-') ? 1 : 0;
    for (qsizetype i = point - 3; i > first; i -= 3)
        text.insert(i, QChar(0x2009));  // a thin space
    return text + QStringLiteral(" м");
}

// "HH:MM:SS UTC" of "YYYY-MM-DDTHH:MM:SS.ssZ".
QString UtcTimeOfDay(const std::string& utc)
{
    if (utc.size() < 19)
        return kNone;
    return QString::fromStdString(utc.substr(11, 8)) + QStringLiteral(" UTC");
}

void SetValue(QLineEdit* box, const QString& text)
{
    if (box->text() != text) {
        box->setText(text);
        box->setCursorPosition(0);
    }
}

}  // namespace

TSurveyPanel::TSurveyPanel(TForm4* form, QWidget* parent)
    : QWidget(parent), form_(form), recorder_(form->Recorder())
{
    setObjectName(QStringLiteral("SurveyPanel"));
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);

    auto* values = new QWidget(this);
    values->setObjectName(QStringLiteral("SurveyValues"));
    values->setAccessibleName(QStringLiteral("Состояние съёмки"));
    values_ = new QGridLayout(values);
    values_->setContentsMargins(10, 8, 10, 8);
    values_->setHorizontalSpacing(8);
    values_->setVerticalSpacing(2);
    values_->setColumnStretch(1, 1);
    values_->setColumnStretch(3, 1);

    RecordValue = AddRow(QStringLiteral("Запись"), 0);
    RecordValue->setAlignment(Qt::AlignCenter);
    TackValue = AddRow(QStringLiteral("Галс"), 1, 0, 1);
    NumberValue = AddRow(QStringLiteral("№ ОМС"), 1, 2, 1);
    TimeValue = AddRow(QStringLiteral("Время"), 2);
    LatitudeValue = AddRow(QStringLiteral("Широта"), 3);
    LongitudeValue = AddRow(QStringLiteral("Долгота"), 4);
    XValue = AddRow(QStringLiteral("X"), 5);
    YValue = AddRow(QStringLiteral("Y"), 6);
    HeightValue = AddRow(QStringLiteral("Высота антенны"), 7);
    SolutionValue = AddRow(QStringLiteral("Решение"), 8);
    SatellitesValue = AddRow(QStringLiteral("Спутники"), 9, 0, 1);
    HdopValue = AddRow(QStringLiteral("HDOP"), 9, 2, 1);
    DepthValue = AddRow(QStringLiteral("Глубина"), 10);

    // The state stays in sight: the values and the state line above, the
    // settings scrolling under them.
    top_ = new QWidget(this);
    auto* top = new QVBoxLayout(top_);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addWidget(values);
    StateLine = new QLabel(top_);
    StateLine->setObjectName(QStringLiteral("StateLine"));
    // Read by its text; what it is, by its description.
    StateLine->setAccessibleDescription(QStringLiteral("Состояние"));
    StateLine->setWordWrap(true);
    StateLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StateLine->setContentsMargins(10, 0, 10, 4);
    StateLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // It wraps to the panel's width; a long line does not widen the panel.
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    StateLine->setSizePolicy(wraps);
    top->addWidget(StateLine);
    top->addStretch(1);
    layout_->addWidget(top_);

    Settings = new QScrollArea(this);
    Settings->setObjectName(QStringLiteral("SurveyScroll"));
    Settings->setAccessibleName(QStringLiteral("Настройки съёмки"));
    Settings->setFrameShape(QFrame::NoFrame);
    Settings->setWidgetResizable(true);
    Settings->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The form's own status and recording lines are the state line's now.
    for (QLabel* shown : {form_->StatusLabel, form_->RecordLabel, form_->SounderLabel})
        shown->hide();
    // Without an alignment: the form takes the panel's width, the width its
    // wrapping words are measured at (an aligned form is given its own
    // narrower width and its words more lines than it was given room for).
    Settings->setWidget(form_);
    // The control the keyboard goes to comes into view, as in a dialog.
    connect(qApp, &QApplication::focusChanged, Settings, [this](QWidget*, QWidget* now) {
        if (now && Settings->widget() && Settings->widget()->isAncestorOf(now))
            Settings->ensureWidgetVisible(now);
    });
    layout_->addWidget(Settings, 1);

    connect(recorder_, &SurveyRecorder::Changed, this, [this] { ShowState(); });
    connect(recorder_, &SurveyRecorder::PositionChanged, this, [this] { ShowPosition(); });
    // A position that stops coming is marked as old, though nothing changes.
    auto* ageing = new QTimer(recorder_);
    ageing->setInterval(1000);
    connect(ageing, &QTimer::timeout, this, [this] {
        ShowPosition();
        ShowReceiver();
        ShowStateLine();
    });
    ageing->start();
    ShowState();
}

QLineEdit* TSurveyPanel::AddRow(const QString& label, int row, int column, int span)
{
    QWidget* values = values_->parentWidget();
    auto* caption = new QLabel(label, values);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * kLabelScale);
    caption->setFont(captionFont);

    // A read-only box rather than a label: a screen reader names it by its
    // label and reads its value as text.
    auto* value = new QLineEdit(kNone, values);
    value->setObjectName(label);
    value->setReadOnly(true);
    value->setFrame(false);
    value->setFocusPolicy(Qt::ClickFocus);
    value->setAccessibleName(label);
    caption->setBuddy(value);
    QFont valueFont = value->font();
    valueFont.setPointSizeF(valueFont.pointSizeF() * kValueScale);
    valueFont.setBold(true);
    value->setFont(valueFont);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000°00′00.00″ в.д.")) / (span == 1 ? 3 : 1));
    // As wide as its longest value needs, no wider: the panel leaves the map
    // its room.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    values_->addWidget(caption, row, column, Qt::AlignLeft | Qt::AlignVCenter);
    values_->addWidget(value, row, column + 1, 1, span);
    return value;
}

QLineEdit* TSurveyPanel::AddValue(const QString& label)
{
    QLineEdit* value = AddRow(label, values_->rowCount());
    PaintValues();  // the new box takes the panel's colours
    return value;
}

void TSurveyPanel::SetAlarms(TSurveyAlarms* alarms)
{
    AlarmLine = new QLabel(top_);
    AlarmLine->setObjectName(QStringLiteral("AlarmLine"));
    AlarmLine->setAccessibleDescription(QStringLiteral("Тревога"));
    AlarmLine->setWordWrap(true);
    AlarmLine->setContentsMargins(10, 2, 10, 2);
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    AlarmLine->setSizePolicy(wraps);
    QFont large = AlarmLine->font();
    large.setPointSizeF(large.pointSizeF() * kLabelScale * 1.2);
    large.setBold(true);
    AlarmLine->setFont(large);
    AlarmLine->setAutoFillBackground(true);
    AlarmLine->hide();
    // Under the values, above the state line: where the eye is.
    static_cast<QVBoxLayout*>(top_->layout())->insertWidget(1, AlarmLine);
    auto show = [this, alarms] {
        const QStringList active = alarms->Active();
        AlarmLine->setText(active.join('\n'));
        AlarmLine->setVisible(!active.isEmpty());
        QPalette p = AlarmLine->palette();
        const bool night = IsNight(palette());
        p.setColor(QPalette::Window, night ? QColor(120, 16, 16) : QColor(200, 0, 0));
        p.setColor(QPalette::WindowText, night ? QColor(240, 200, 190) : Qt::white);
        AlarmLine->setPalette(p);
    };
    connect(alarms, &TSurveyAlarms::Changed, this, show);
    connect(alarms, &TSurveyAlarms::Raised, this, [] { QApplication::beep(); });
    show();
}

void TSurveyPanel::SetSideBySide(bool sideBySide)
{
    layout_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

std::optional<int> TSurveyPanel::SilentSeconds() const
{
    if (!recorder_)
        return std::nullopt;
    const auto silence = recorder_->ReceiverSilence();
    if (!silence || silence->count() <= kReceiverStaleMs)
        return std::nullopt;
    return int(silence->count() / 1000);
}

void TSurveyPanel::ShowStateLine()
{
    if (!recorder_)
        return;
    QStringList lines;
    // A silent receiver first: every value it gave is old.
    const std::optional<int> silent = SilentSeconds();
    if (silent)
        lines << QStringLiteral("Приёмник молчит %1 с").arg(*silent);
    for (const QLabel* said : {form_->StatusLabel, form_->RecordLabel, form_->SounderLabel})
        if (!said->text().isEmpty() && !(silent && said == form_->StatusLabel && said->text().startsWith(QStringLiteral("Приёмник молчит"))))
            lines << said->text();
    const QString text = lines.join('\n');
    if (StateLine->text() != text)
        StateLine->setText(text);
}

void TSurveyPanel::ShowState()
{
    if (!recorder_)
        return;
    SetValue(RecordValue, recorder_->Recording() ? QStringLiteral("Идёт запись") : QStringLiteral("Запись не идёт"));
    SetValue(TackValue, recorder_->TackName());
    SetValue(NumberValue, recorder_->FixNumberText());
    // Waiting for the active line's start is neither recording nor idle.
    if (recorder_->WaitingForLineStart())
        SetValue(RecordValue, QStringLiteral("Ожидание начала галса"));
    PaintValues();
    ShowPosition();
    ShowReceiver();
    ShowStateLine();
}

void TSurveyPanel::ShowPosition()
{
    if (!recorder_)
        return;
    if (!recorder_->HasPosition()) {
        // Another receiver, or none yet: nothing of an earlier one stays.
        for (QLineEdit* box : {TimeValue, LatitudeValue, LongitudeValue, XValue, YValue, HeightValue})
            SetValue(box, kNone);
        return;
    }
    const SurveyPosition& p = recorder_->LastPosition();
    QString time = UtcTimeOfDay(p.utcTime);
    // An old position says so: the values below are where the vessel was.
    // (Its age in the place of "UTC", so that it fits.)
    if (const std::optional<int> silent = SilentSeconds())
        time = QString::fromStdString(p.utcTime.size() >= 19 ? p.utcTime.substr(11, 8) : std::string("—")) +
               QStringLiteral(" · %1 с").arg(*silent);
    else if (!recorder_->PositionFresh())
        time += QStringLiteral(" · нет новых");
    SetValue(TimeValue, time);
    SetValue(LatitudeValue, QString::fromStdString(DegreesText(p.latitude, true)));
    SetValue(LongitudeValue, QString::fromStdString(DegreesText(p.longitude, false)));
    SetValue(XValue, Metres(p.x));
    SetValue(YValue, Metres(p.y));
    SetValue(HeightValue, p.report.altitude.empty() ? kNone
                                                     : QString::fromStdString(p.report.altitude) + QStringLiteral(" м"));
}

void TSurveyPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        PaintValues();
}

void TSurveyPanel::ShowReceiver()
{
    if (!recorder_)
        return;
    const SurveySolutionTexts solution = recorder_->SolutionTexts();
    SetValue(SolutionValue, solution.quality);
    SetValue(SatellitesValue, solution.satellites);
    SetValue(HdopValue, solution.hdop);
    const auto depth = recorder_->LastDepth();
    const auto at = recorder_->LastDepthAt();
    const bool recent =
        depth && at && SurveyRecorder::Clock::now() - *at <= std::chrono::milliseconds(kDepthShownMs);
    SetValue(DepthValue, recent ? QString::fromStdString(FormatDepth(depth->depth)) + QStringLiteral(" м") : kNone);
    PaintValues();
}

void TSurveyPanel::PaintValues()
{
    const bool night = IsNight(palette());
    const bool recording = recorder_ && recorder_->Recording();
    const bool below = recorder_ && recorder_->QualityBelow();
    const bool silent = SilentSeconds().has_value();
    const QList<QLineEdit*> receivers{TimeValue,     LatitudeValue,  LongitudeValue,  XValue,
                                      YValue,        HeightValue,    SolutionValue,   SatellitesValue,
                                      HdopValue};
    for (QLineEdit* box : values_->parentWidget()->findChildren<QLineEdit*>()) {
        QPalette p = box->palette();
        if (silent && receivers.contains(box)) {
            // What a silent receiver gave is grey at a glance, also a red
            // solution: it says nothing of now.
            p.setColor(QPalette::Base, palette().color(QPalette::Window));
            p.setColor(QPalette::Text, night ? QColor(110, 110, 110) : QColor(150, 150, 150));
        } else if ((box == RecordValue && recording) || (box == SolutionValue && below)) {
            // Red, as on every recorder; at night a deep red that does not dazzle.
            p.setColor(QPalette::Base, night ? QColor(120, 16, 16) : QColor(200, 0, 0));
            p.setColor(QPalette::Text, night ? QColor(240, 200, 190) : Qt::white);
        } else {
            // The value boxes lie flat on the panel.
            p.setColor(QPalette::Base, palette().color(QPalette::Window));
            p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
        }
        if (p != box->palette())
            box->setPalette(p);
    }
}
