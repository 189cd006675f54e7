/*
 * Builds the helmsman's window: a bold line title over a grid of large read-only value boxes, a
 * scale bar, a status label and two option boxes. Show takes one THelmReading from the attached
 * SurveyLines, or a default-constructed one when none is attached. It copies the reading's texts
 * into the boxes, recolours the offset and steer boxes, and passes the numbers to the bar.
 * SetLines connects Changed to Show and ToleranceExceeded to Alert. SetDark swaps the palette and
 * then calls Show, because the style sheets Show writes take their colours from the palette.
 */
#include "helmform.h"

#include "forms.h"
#include "surveylines.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The vessel's offset to scale: the line in the middle, the tolerance
// marked on both sides, the vessel a block on its side of the line.
class THelmBar : public QWidget {
public:
    explicit THelmBar(QWidget* parent) : QWidget(parent)
    {
        setMinimumHeight(48);
        setAccessibleName(QStringLiteral("Шкала отклонения"));
    }
    // Only stores the values and schedules a repaint; nothing is drawn until paintEvent runs.
    void Set(bool known, double crossTrack, double tolerance, bool beyond)
    {
        known_ = known;
        crossTrack_ = crossTrack;
        tolerance_ = tolerance;
        beyond_ = beyond;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        const double mid = r.center().x();
        // Twice the tolerance each side fills the bar.
        const double scale = r.width() / 2 / (2 * std::max(tolerance_, 0.1));
        // The tolerance floor of 0.1 keeps scale finite for a zero tolerance. With a 400 px inner
        // width and a 5 m tolerance, scale = 200 / 10 = 20 px a metre, so the dashed marks fall
        // 100 px either side of the centre line.
        p.setPen(QPen(pal.color(QPalette::WindowText), 1));
        p.drawRect(r);
        p.setPen(QPen(QColor(200, 120, 0), 2, Qt::DashLine));
        for (double side : {-1.0, 1.0})
            p.drawLine(QPointF(mid + side * tolerance_ * scale, r.top()), QPointF(mid + side * tolerance_ * scale, r.bottom()));
        p.setPen(QPen(pal.color(QPalette::WindowText), 3));
        p.drawLine(QPointF(mid, r.top()), QPointF(mid, r.bottom()));
        // Without a live reading only the frame, the tolerance marks and the centre line are
        // drawn.
        if (!known_)
            return;
        // The offset is clamped to half the bar so a vessel far off stays pinned at the edge: at
        // 20 px a metre, 15 m off would be 300 px, and it is drawn at 200. Positive cross-track
        // (right of the line) is drawn to the right.
        const double at = mid + std::clamp(crossTrack_ * scale, -r.width() / 2, r.width() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(beyond_ ? QColor(220, 30, 30) : QColor(30, 150, 60));
        // The block runs from the centre to the vessel on either side: min gives its left edge and
        // abs its width; the circle marks the vessel's end.
        p.drawRect(QRectF(std::min(mid, at), r.top() + r.height() * 0.25, std::abs(at - mid), r.height() * 0.5));
        p.drawEllipse(QPointF(at, r.center().y()), r.height() * 0.3, r.height() * 0.3);
    }

private:
    // Until the first Set, nothing is known and the scale assumes a 5 m tolerance.
    bool known_ = false;
    double crossTrack_ = 0, tolerance_ = 5;
    bool beyond_ = false;
};

// The constructor ends with SetDark and Show, so the boxes show the empty reading before any lines
// are attached.
THelmForm::THelmForm(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Рулевой"));
    auto* layout = new QVBoxLayout(this);
    LineLabel = new QLabel(this);
    LineLabel->setAccessibleName(QStringLiteral("Галс"));
    LineLabel->setWordWrap(true);
    QFont lineFont = font();
    lineFont.setPointSizeF(lineFont.pointSizeF() * 1.6);
    lineFont.setBold(true);
    LineLabel->setFont(lineFont);
    layout->addWidget(LineLabel);

    auto* grid = new QGridLayout;
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 3.2);
    big.setBold(true);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 1.3);
    // A value: its caption above it, its accessible name the caption's.
    auto value = [&](const QString& name, int row, int column, double size = 1.0) {
        auto* title = new QLabel(name, this);
        title->setFont(caption);
        auto* v = new QLineEdit(QStringLiteral("—"), this);
        QFont f = big;
        f.setPointSizeF(big.pointSizeF() * size);
        v->setFont(f);
        v->setReadOnly(true);
        v->setFrame(false);
        v->setAccessibleName(name);
        title->setBuddy(v);
        grid->addWidget(title, row * 2, column);
        grid->addWidget(v, row * 2 + 1, column);
        return v;
    };
    // The offset and the way to steer get the largest type; the vessel's side gets the smallest.
    OffsetLabel = value(QStringLiteral("Отклонение"), 0, 0, 1.3);
    SideLabel = value(QStringLiteral("Править"), 0, 1, 1.3);
    BoatLabel = value(QStringLiteral("Судно"), 1, 0, 0.6);
    RemainingLabel = value(QStringLiteral("Осталось"), 2, 0);
    TimeLabel = value(QStringLiteral("Время до конца"), 2, 1);
    SpeedLabel = value(QStringLiteral("Скорость"), 3, 0);
    // Directions as the compass gives them; the line's own on the map in
    // the title.
    CourseLabel = value(QStringLiteral("Курс истинный"), 3, 1);
    SteerLabel = value(QStringLiteral("Курс на галс истинный"), 4, 0);
    layout->addLayout(grid);
    Bar = new THelmBar(this);
    layout->addWidget(Bar);
    WhyLabel = new QLabel(this);
    WhyLabel->setAccessibleDescription(QStringLiteral("Состояние"));
    WhyLabel->setWordWrap(true);
    WhyLabel->setFont(caption);
    layout->addWidget(WhyLabel);
    auto* options = new QHBoxLayout;
    DarkCheck = new QCheckBox(QStringLiteral("Тёмная схема"), this);
    OnTopCheck = new QCheckBox(QStringLiteral("Поверх окон"), this);
    options->addWidget(DarkCheck);
    options->addWidget(OnTopCheck);
    options->addStretch();
    layout->addLayout(options);
    connect(DarkCheck, &QCheckBox::toggled, this, [this](bool dark) { SetDark(dark); });
    // In Qt, changing a window flag hides a shown top-level window, so the form is shown again
    // only if it was visible before.
    connect(OnTopCheck, &QCheckBox::toggled, this, [this](bool on) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown)
            show();
    });
    // Without this the palette's Window colour would not be painted behind the form, and the dark
    // scheme would not darken it.
    setAutoFillBackground(true);
    SetDark(false);
    resize(560, 520);
    rtl::CentreOnScreen(this);
    Show();
}

THelmForm::~THelmForm() = default;

void THelmForm::SetLines(SurveyLines* lines)
{
    // Every connection from the previous lines to this form is dropped first; otherwise its
    // signals would keep redrawing the form and beeping. A null pointer just detaches.
    if (lines_)
        disconnect(lines_, nullptr, this, nullptr);
    lines_ = lines;
    if (lines) {
        connect(lines, &SurveyLines::Changed, this, [this] { Show(); });
        connect(lines, &SurveyLines::ToleranceExceeded, this, [this] { Alert(); });
    }
    Show();
}

void THelmForm::SetDark(bool dark)
{
    // Daylight: black on white for the most contrast; dark: dim amber on
    // black, which does not spoil night vision.
    QPalette p = palette();
    const QColor back = dark ? QColor(12, 12, 12) : QColor(255, 255, 255);
    const QColor ink = dark ? QColor(230, 170, 60) : QColor(0, 0, 0);
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Button, dark ? QColor(40, 40, 40) : QColor(235, 235, 235));
    p.setColor(QPalette::ButtonText, ink);
    setPalette(p);
    Show();
}

void THelmForm::Show()
{
    const THelmReading r = lines_ ? lines_->Reading() : THelmReading{};
    LineLabel->setText(r.state == THelmReading::State::NoLine ? QStringLiteral("Нет активного галса")
                                                              : QStringLiteral("Галс ") + r.line);
    OffsetLabel->setText(r.offset);
    SideLabel->setText(r.side);
    BoatLabel->setText(r.boat);
    RemainingLabel->setText(r.remaining);
    TimeLabel->setText(r.timeLeft);
    SpeedLabel->setText(r.speed);
    CourseLabel->setText(r.course);
    SteerLabel->setText(r.steer);
    // Without lines the status text is fixed rather than taken from the default reading.
    WhyLabel->setText(lines_ ? r.why : QStringLiteral("Нет активного галса."));
    // Past the tolerance the offset and the way to steer turn red.
    // A style sheet draws its box anew: the scheme's background goes with it.
    const QColor ink = palette().color(QPalette::WindowText), back = palette().color(QPalette::Window);
    const QString sheet = (r.beyond ? QStringLiteral("color: rgb(220, 30, 30);") : QStringLiteral("color: %1;").arg(ink.name()))
                          + QStringLiteral(" background: %1; border: none;").arg(back.name());
    // The sheet is set only when it differs, so the Show that runs on every change does not
    // restyle the boxes needlessly.
    for (QLineEdit* value : {OffsetLabel, SideLabel})
        if (value->styleSheet() != sheet)
            value->setStyleSheet(sheet);
    // The bar draws the vessel only in the Live state; in other states it shows just the scale.
    Bar->Set(r.state == THelmReading::State::Live, r.crossTrack, r.tolerance, r.beyond);
}

void THelmForm::Alert()
{
    // The count is what Alerts() reports; each exceedance signal adds one and sounds the desktop
    // bell.
    ++alerts_;
    QApplication::beep();
}
