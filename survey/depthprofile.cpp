/*
 * Draws the last minutes of a survey as a chart: depths below the surface against time, the
 * shallow alarm's line, the fixes, and a strip with the solution's quality, satellites and HDOP,
 * all read from TSurveyHistory and TSurveyAlarms. The chart repaints when either of them signals a
 * change and once a second, so it keeps scrolling while nothing arrives. TDepthProfile puts the
 * chart above a box for the window's span and an edit for the shallow depth. It keeps both in the
 * user settings and applies them to the history and the alarms.
 */
#include "depthprofile.h"

#include "alarms.h"
#include "depth.h"
#include "errorreport.h"
#include "settings.h"
#include "surveyhistory.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The shallow depth is stored as the text shown in the edit, and an empty string means no alarm.
const QString kShallowSetting = QStringLiteral("survey/shallowAlarm");
const QString kSpanSetting = QStringLiteral("survey/profileMinutes");

using Clock = TSurveyHistory::Clock;

// Window colours with a lightness below 100 count as the night palette, and all the chart's
// colours follow that choice.
bool IsNight(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 100; }

// The solution's colour in the quality strip: the better, the calmer.
QColor QualityColour(int quality, bool night)
{
    QColor c;
    // Cases follow the GGA quality codes named beside them, and any other code falls to the
    // default colour.
    switch (quality) {
    case 4: c = QColor(30, 150, 60); break;     // RTK fixed
    case 5: c = QColor(150, 190, 40); break;    // RTK float
    case 2:
    case 3: c = QColor(40, 110, 200); break;    // DGPS, PPS
    case 1: c = QColor(130, 130, 130); break;   // GPS
    case 0: c = QColor(200, 30, 30); break;     // none
    default: c = QColor(170, 120, 40); break;   // estimated, manual, simulated
    }
    return night ? c.darker(160) : c;
}

// A round step for depth ticks over a range.
double Step(double range)
{
    // The first step that splits the range into at most five intervals is used: for a range of 12
    // m, steps of 1 and 2 give 12 and 6, so 5 m is chosen.
    for (double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0})
        if (range / step <= 5)
            return step;
    // Ranges over 10000 m get 2000 m steps.
    return 2000;
}

}  // namespace

TDepthChart::TDepthChart(TSurveyHistory* history, TSurveyAlarms* alarms, QWidget* parent)
    : QWidget(parent), history_(history), alarms_(alarms)
{
    setObjectName(QStringLiteral("DepthChart"));
    setAccessibleName(QStringLiteral("Профиль глубин"));
    // The whole widget is filled at the start of paintEvent, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto show = [this] {
        // The accessible description is updated together with the picture, so a screen reader
        // hears the same span as is drawn.
        setAccessibleDescription(Summary());
        update();
    };
    connect(history_, &TSurveyHistory::Changed, this, show);
    connect(alarms_, &TSurveyAlarms::Changed, this, show);
    // The time goes on while nothing comes: the chart moves with it.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, show);
    clock->start();
    setAccessibleDescription(Summary());
}

QString TDepthChart::Summary() const
{
    const auto now = Clock::now();
    const auto from = now - history_->Span();
    int count = 0;
    double least = 1e9, most = -1e9;
    std::optional<double> last;
    for (const auto& d : history_->Depths()) {
        // Only readings inside the span that carry a depth are counted; readings without a depth
        // (bottom lost) are skipped.
        if (d.at < from || !d.metres)
            continue;
        ++count;
        least = std::min(least, *d.metres);
        most = std::max(most, *d.metres);
        last = d.metres;
    }
    if (!count)
        return QStringLiteral("глубин нет за %1 мин").arg(history_->Span().count());
    return QStringLiteral("глубин за %1 мин: %2; последняя %3 м, от %4 до %5 м")
        .arg(history_->Span().count())
        .arg(count)
        .arg(QString::fromStdString(FormatDepth(*last)), QString::fromStdString(FormatDepth(least)),
             QString::fromStdString(FormatDepth(most)));
}

void TDepthChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool night = IsNight(palette());
    const QColor back = night ? QColor(20, 22, 26) : QColor(252, 252, 250);
    const QColor ink = night ? QColor(170, 170, 160) : QColor(60, 60, 60);
    const QColor grid = night ? QColor(55, 58, 62) : QColor(225, 225, 225);
    const QColor water = night ? QColor(90, 160, 230) : QColor(20, 80, 170);
    const QColor alarm = night ? QColor(210, 70, 60) : QColor(210, 20, 20);
    p.fillRect(rect(), back);

    const QFontMetrics fm(font());
    const QStringList rows{QStringLiteral("Решение"), QStringLiteral("Спутники"), QStringLiteral("HDOP")};
    // The left margin fits the widest of a depth label and the strip's row names, plus 8 pixels.
    int left = fm.horizontalAdvance(QStringLiteral("0000.0"));
    for (const QString& row : rows)
        left = std::max(left, fm.horizontalAdvance(row));
    left += 8;
    const int right = 8, top = fm.height() + 4;
    // The strip holds three rows below the plot; the plot is given at least 10 pixels each way on
    // a tiny widget.
    const int strip = 3 * (fm.height() - 2) + 6;  // solution, satellites, HDOP
    const QRect plot(left, top, std::max(10, width() - left - right), std::max(10, height() - top - strip - fm.height() - 8));
    const QRect quality(left, plot.bottom() + 6, plot.width(), strip - 6);

    const auto now = Clock::now();
    const auto span = std::chrono::duration_cast<Clock::duration>(history_->Span());
    const auto from = now - span;
    auto x = [&](Clock::time_point t) {
        // Time maps linearly, with the start of the span at the plot's left edge and now at its
        // right.
        return plot.left() + plot.width() * std::chrono::duration<double>(t - from).count() /
                                 std::chrono::duration<double>(span).count();
    };

    // The depth range of the span, the shallow line in it; depth grows down.
    double least = 1e9, most = -1e9;
    // Depths seen within the span set the vertical range.
    for (const auto& d : history_->Depths())
        if (d.at >= from && d.metres) {
            least = std::min(least, *d.metres);
            most = std::max(most, *d.metres);
        }
    const std::optional<double> shallow = alarms_->Shallow();
    // The shallow depth widens the range so that its line stays inside the plot.
    if (shallow) {
        least = std::min(least, *shallow);
        most = std::max(most, *shallow);
    }
    // With no depths and no alarm, a range of 0 to 10 m is shown.
    if (least > most) {
        least = 0;
        most = 10;
    }
    // The margin is 10% of the range, but at least 0.5 m: depths 4 to 9 m give 3.5 to 9.5 m, and
    // the top is never above 0.
    const double margin = std::max(0.5, (most - least) * 0.1);
    least = std::max(0.0, least - margin);
    most += margin;
    // Depth grows downward, with the least depth at the plot's top.
    auto y = [&](double depth) { return plot.top() + plot.height() * (depth - least) / (most - least); };

    // Grid: depths on the left, minutes along the bottom.
    p.setPen(QPen(grid, 1));
    const double step = Step(most - least);
    p.setFont(font());
    // Ticks fall on multiples of the step; for steps under 1 m, labels get one decimal.
    for (double d = std::ceil(least / step) * step; d <= most; d += step) {
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(plot.left(), y(d)), QPointF(plot.right(), y(d)));
        p.setPen(ink);
        p.drawText(QRectF(0, y(d) - fm.height() / 2.0, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(d, 'f', step < 1 ? 1 : 0));
    }
    // Minute lines run back from now at the right edge, one per minute of the span.
    for (int m = 0; m <= history_->Span().count(); ++m) {
        const double at = x(now - std::chrono::minutes(m));
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(at, plot.top()), QPointF(at, quality.bottom()));
        p.setPen(ink);
        // "Now" ends at the right edge, the minutes centred on their lines.
        if (m)
            p.drawText(QRectF(at - 40, quality.bottom() + 2, 80, fm.height()), Qt::AlignCenter,
                       QStringLiteral("−%1 мин").arg(m));
        else
            p.drawText(QRectF(at - 80, quality.bottom() + 2, 80, fm.height()), Qt::AlignRight, QStringLiteral("сейчас"));
    }
    p.setPen(ink);
    p.drawText(QRect(left, 0, plot.width(), top), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Глубина от поверхности, м"));

    // The shallow alarm's depth.
    if (shallow) {
        p.setPen(QPen(alarm, 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y(*shallow)), QPointF(plot.right(), y(*shallow)));
        p.drawText(QRectF(plot.right() - 160, y(*shallow) - fm.height() - 1, 158, fm.height()),
                   Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("Мелко %1 м").arg(QString::fromStdString(FormatDepth(*shallow))));
    }

    // The depths, broken where none came or the bottom was lost.
    p.setPen(QPen(water, 2));
    // The line restarts at a reading without a depth, or after a gap longer than kGap.
    QPainterPath path;
    bool open = false;
    std::optional<Clock::time_point> previous;
    for (const auto& d : history_->Depths()) {
        if (d.at < from)
            continue;
        // The previous time is updated even for a reading without a depth, so the gap is measured
        // from the last reading of any kind.
        const bool gap = !previous || d.at - *previous > TSurveyHistory::kGap;
        previous = d.at;
        if (!d.metres) {
            open = false;
            continue;
        }
        const QPointF point(x(d.at), y(*d.metres));
        if (!open || gap)
            path.moveTo(point);
        else
            path.lineTo(point);
        open = true;
    }
    p.drawPath(path);

    // The fixes with their numbers.
    p.setPen(QPen(ink, 1, Qt::DotLine));
    // Each fix in the span gets a dotted vertical line, with its number at the top of the plot.
    for (const auto& f : history_->Fixes()) {
        if (f.at < from)
            continue;
        const double at = x(f.at);
        p.drawLine(QPointF(at, plot.top() + fm.height()), QPointF(at, plot.bottom()));
        p.drawText(QRectF(at - 20, plot.top(), 40, fm.height()), Qt::AlignCenter, f.number);
    }

    // The solution over the same minutes: its quality as a colour, the
    // satellites (0 to 20) and HDOP (0 to 5) as steps.
    const int row = quality.height() / 3;
    // The first row is the quality band, filled with the grid colour where nothing is known.
    const QRect band(quality.left(), quality.top(), quality.width(), row - 1);
    p.fillRect(band, grid);
    const auto& solutions = history_->Solutions();
    for (size_t i = 0; i < solutions.size(); ++i) {
        const auto& s = solutions[i];
        if (s.at < from)
            continue;
        // Each solution lasts until the next one, or until now for the last.
        const auto end = i + 1 < solutions.size() ? solutions[i + 1].at : now;
        // A solution followed by more than kGap of silence is not painted, leaving that stretch
        // grey.
        if (end - s.at > TSurveyHistory::kGap)
            continue;  // silent: nothing known
        p.fillRect(QRectF(x(s.at), band.top(), std::max(1.0, x(end) - x(s.at)), band.height()),
                   QualityColour(s.quality, night));
    }
    auto steps = [&](int rowIndex, double scale, auto value, const QColor& colour) {
        // Each row's value is drawn as a level from the row's bottom, clamped at its top once the
        // value reaches the scale.
        const double bottom = quality.top() + row * (rowIndex + 1) - 1, height = row - 2;
        p.setPen(QPen(colour, 1.5));
        for (size_t i = 0; i < solutions.size(); ++i) {
            const auto& s = solutions[i];
            const double v = value(s);
            if (s.at < from || !std::isfinite(v) || v < 0)
                continue;
            const auto end = i + 1 < solutions.size() ? solutions[i + 1].at : now;
            const double level = bottom - height * std::min(1.0, v / scale);
            // A level ends at the next solution or kGap after this one, whichever comes first, so
            // silence is not drawn as a steady value.
            p.drawLine(QPointF(x(s.at), level), QPointF(x(std::min(end, s.at + TSurveyHistory::kGap)), level));
        }
    };
    // The satellite count is scaled so that 20 reaches the top of its row.
    steps(1, 20, [](const TSurveyHistory::Solution& s) { return double(s.satellites); }, ink);
    // HDOP is scaled to 5: for example, 1.2 rises 24% of the row's height.
    steps(2, 5, [](const TSurveyHistory::Solution& s) { return s.hdop; }, night ? QColor(200, 150, 60) : QColor(170, 100, 0));
    p.setPen(ink);
    for (int i = 0; i < 3; ++i)
        p.drawText(QRectF(0, quality.top() + row * i, left - 4, row), Qt::AlignRight | Qt::AlignVCenter, rows[i]);
}

TDepthProfile::TDepthProfile(TSurveyHistory* history, TSurveyAlarms* alarms, QWidget* parent)
    : QWidget(parent), history_(history), alarms_(alarms)
{
    setObjectName(QStringLiteral("DepthProfile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Chart = new TDepthChart(history_, alarms_, this);
    layout->addWidget(Chart, 1);

    auto* boxes = new QHBoxLayout;
    auto* spanLabel = new QLabel(QStringLiteral("Окно, мин"), this);
    SpanBox = new QComboBox(this);
    SpanBox->setAccessibleName(spanLabel->text());
    spanLabel->setBuddy(SpanBox);
    const auto settings = rtl::UserSettings();
    // The saved span selects its entry only if it is one of the four offered; otherwise the box
    // stays on its first entry, 2.
    const int kept = settings->value(kSpanSetting, int(TSurveyHistory::kDefaultSpan.count())).toInt();
    for (int minutes : {2, 5, 10, 30}) {
        SpanBox->addItem(QString::number(minutes), minutes);
        if (minutes == kept)
            SpanBox->setCurrentIndex(SpanBox->count() - 1);
    }
    // The history is given the box's value, so the two agree even when the saved span was not one
    // of the choices.
    history_->SetSpan(std::chrono::minutes(SpanBox->currentData().toInt()));
    connect(SpanBox, &QComboBox::currentIndexChanged, this, [this] {
        history_->SetSpan(std::chrono::minutes(SpanBox->currentData().toInt()));
        // A new span is applied and saved at once.
        rtl::UserSettings()->setValue(kSpanSetting, SpanBox->currentData().toInt());
    });
    auto* shallowLabel = new QLabel(QStringLiteral("Мелко, м"), this);
    ShallowEdit = new QLineEdit(settings->value(kShallowSetting).toString(), this);
    ShallowEdit->setAccessibleName(shallowLabel->text());
    ShallowEdit->setToolTip(QStringLiteral("Глубина от поверхности, меньше которой звучит тревога «Мелко»; пусто — "
                                           "без тревоги"));
    ShallowEdit->setMaximumWidth(80);
    shallowLabel->setBuddy(ShallowEdit);
    connect(ShallowEdit, &QLineEdit::editingFinished, this, [this] { TakeShallow(); });
    boxes->addWidget(spanLabel);
    boxes->addWidget(SpanBox);
    boxes->addSpacing(16);
    boxes->addWidget(shallowLabel);
    boxes->addWidget(ShallowEdit);
    boxes->addStretch(1);
    layout->addLayout(boxes);
    // The saved shallow depth is applied at start, so the alarm is in force before any edit.
    TakeShallow();
}

// An empty field turns the alarm off and saves that. An invalid value puts back the depth in force
// and reports it, leaving the setting as it was. A valid one is shown with two decimals ("3,5"
// becomes "3.50"), applied and saved.
void TDepthProfile::TakeShallow()
{
    const QString text = ShallowEdit->text().trimmed();
    if (text.isEmpty()) {
        alarms_->SetShallow(std::nullopt);
        rtl::UserSettings()->setValue(kShallowSetting, QString());
        return;
    }
    const std::optional<double> metres = ParseDepthLimit(text.toStdString());
    if (!metres) {
        const QString typed = ShallowEdit->text();
        ShallowEdit->setText(alarms_->Shallow() ? QString::fromStdString(FormatDepth(*alarms_->Shallow())) : QString());
        rtl::ErrorReport::Instance().Show(
            QStringLiteral("Глубина «%1» для тревоги «Мелко» не принята: введите число метров больше 0 и не больше "
                           "12000 (через точку или запятую) или оставьте поле пустым.")
                .arg(typed));
        return;
    }
    ShallowEdit->setText(QString::fromStdString(FormatDepth(*metres)));
    alarms_->SetShallow(metres);
    rtl::UserSettings()->setValue(kShallowSetting, ShallowEdit->text());
}
