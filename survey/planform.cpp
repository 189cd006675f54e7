/*
 * Gathers the chosen area and the line-set boxes into a TPlanRequest, asks MakePlanLines for the
 * lines, keeps them in preview_ and draws them over the attached map view each time it paints.
 * Every edit, toggle, map change or show reruns Remake, which clears preview_ and problem_ first,
 * so input that fails leaves no stale lines and the label shows the reason instead of the counts.
 * Write reruns Remake, so what goes to WritePlanLines is exactly what the boxes give at that
 * moment. Nothing can be previewed until SetMapView gives a view with an open map. While PickArea
 * is checked, map clicks are meant to come to PickAt.
 */
#include "planform.h"

#include "errorreport.h"
#include "forms.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "planmap.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A number typed with a point or a comma; NaN when it is none.
double NumberIn(const QLineEdit* box)
{
    // Commas become points, so "12,5" reads as 12.5. An empty or non-numeric box gives NaN, which
    // CheckSet or the extension check then reports as a fault rather than reading it as 0.
    QString text = box->text().trimmed();
    text.replace(',', '.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : std::nan("");
}

// Thrown by Remake for problems found in the form itself. It is caught with the planning errors,
// so its text reaches the label the same way theirs does.
class EFormProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

TPlanForm::TPlanForm(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("План галсов"));
    PickArea = new QAction(QStringLiteral("Указать район"), this);
    PickArea->setCheckable(true);
    BuildLayout();
    // Each keystroke in any box, and each toggle of an area button or the cross check box,
    // rebuilds the preview.
    for (QLineEdit* box : {RectangleEdit, ObjectEdit, AzimuthEdit, SpacingEdit, ExtendEdit, FirstEdit, PrefixEdit,
                           CrossAzimuthEdit, CrossSpacingEdit})
        connect(box, &QLineEdit::textChanged, this, rtl::Guarded([this] { Remake(); }));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{AreaFrame, AreaRectangle, AreaObject, CrossCheck})
        connect(b, &QAbstractButton::toggled, this, rtl::Guarded([this] { Remake(); }));
    // The cross lines' boxes count only with the cross lines asked for.
    for (QLineEdit* box : {CrossAzimuthEdit, CrossSpacingEdit}) {
        // They start disabled to match CrossCheck's initial unchecked state; the connection below
        // only keeps them in step after that.
        box->setEnabled(false);
        connect(CrossCheck, &QCheckBox::toggled, box, &QWidget::setEnabled);
    }
    // The button only checks the action. Its caption follows from the toggled handler below, so
    // unchecking it elsewhere (PickAt, hideEvent) also restores the caption.
    connect(PickButton, &QPushButton::clicked, this, [this] { PickArea->setChecked(true); });
    connect(PickArea, &QAction::toggled, this, [this](bool on) {
        PickButton->setText(on ? QStringLiteral("Щёлкните по объекту на карте...") : QStringLiteral("Указать на карте"));
    });
    // Write shows its own failure, so on false the form stays open with the boxes as they were.
    connect(OkButton, &QPushButton::clicked, this, rtl::Guarded([this] {
                if (Write())
                    close();
            }));
    connect(CancelButton, &QPushButton::clicked, this, &QWidget::close);
}

TPlanForm::~TPlanForm() = default;

void TPlanForm::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    auto* area = new QGridLayout;
    AreaFrame = new QRadioButton(QStringLiteral("Рамка карты"), this);
    AreaRectangle = new QRadioButton(QStringLiteral("Прямоугольник X1,Y1,X2,Y2"), this);
    AreaObject = new QRadioButton(QStringLiteral("Площадной объект"), this);
    AreaFrame->setChecked(true);
    RectangleEdit = new QLineEdit(this);
    RectangleEdit->setAccessibleName(AreaRectangle->text());
    ObjectEdit = new QLineEdit(this);
    ObjectEdit->setAccessibleName(QStringLiteral("Ключ объекта"));
    PickButton = new QPushButton(QStringLiteral("Указать на карте"), this);
    area->addWidget(new QLabel(QStringLiteral("Район:"), this), 0, 0, 1, 2);
    area->addWidget(AreaFrame, 1, 0, 1, 2);
    area->addWidget(AreaRectangle, 2, 0);
    area->addWidget(RectangleEdit, 2, 1);
    area->addWidget(AreaObject, 3, 0);
    auto* picked = new QHBoxLayout;
    picked->addWidget(ObjectEdit);
    picked->addWidget(PickButton);
    area->addLayout(picked, 3, 1);
    layout->addLayout(area);

    auto* form = new QFormLayout;
    // Makes an edit holding default text, labels it with the caption as its buddy and adds the
    // row. The defaults (azimuth 0, spacing 50, extension 0, first 1) make a valid request on
    // first show.
    auto box = [this, form](const QString& caption, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
        return edit;
    };
    AzimuthEdit = box(QStringLiteral("Азимут по сетке, °"), QStringLiteral("0"));
    SpacingEdit = box(QStringLiteral("Расстояние между галсами, м"), QStringLiteral("50"));
    ExtendEdit = box(QStringLiteral("Удлинение за границы района, м"), QStringLiteral("0"));
    FirstEdit = box(QStringLiteral("Номер первого галса"), QStringLiteral("1"));
    PrefixEdit = box(QStringLiteral("Префикс имени"), QStringLiteral("п-"));
    CrossCheck = new QCheckBox(QStringLiteral("Секущие галсы (к-1, к-2 ...)"), this);
    form->addRow(CrossCheck);
    CrossAzimuthEdit = box(QStringLiteral("Азимут секущих по сетке, °"), QStringLiteral("90"));
    CrossSpacingEdit = box(QStringLiteral("Расстояние между секущими, м"), QStringLiteral("500"));
    layout->addLayout(form);

    ResultLabel = new QLabel(this);
    ResultLabel->setAccessibleDescription(QStringLiteral("Итог"));
    ResultLabel->setWordWrap(true);
    ResultLabel->setMinimumHeight(40);
    layout->addWidget(ResultLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    // Fixed width of 460, and height from the laid-out contents.
    resize(460, sizeHint().height());
    rtl::CentreOnScreen(this);
}

void TPlanForm::SetMapView(TMapView* view)
{
    // Drops every connection from the old view to this form, so that view no longer reruns Remake
    // or paints this preview.
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (!view)
        return;
    // The preview is drawn inside the view's own paint. A map change reruns Remake so the preview
    // follows the map now open.
    connect(view, &TMapViewWindow::OnMapPaint, this,
            [this](QObject*, QPainter* painter, const QRect&) { DrawPreview(painter); });
    connect(view, &TMapView::OnChangeMap, this, rtl::Guarded([this] { Remake(); }));
}

void TPlanForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // hideEvent cleared the preview, so it is rebuilt each time the form is shown.
    Remake();
}

void TPlanForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closing the form leaves pick mode and removes the dashed lines from the map; the repaint is
    // what makes them disappear.
    PickArea->setChecked(false);
    preview_.clear();
    if (view_)
        view_->Repaint();
}

void TPlanForm::Remake()
{
    // Cleared before any step can throw, so a failure leaves an empty preview and OK disabled.
    preview_.clear();
    problem_.clear();
    // A handle of 0 means no map is open; this covers both no view and a view without a map.
    const HMAP map = view_ ? view_->GetMapHandle() : 0;
    try {
        if (!map)
            throw EFormProblem("Карта не открыта: откройте карту, на которой прокладывать галсы.");
        TPlanRequest request;
        request.lines.azimuth = NumberIn(AzimuthEdit);
        request.lines.spacing = NumberIn(SpacingEdit);
        request.extend = NumberIn(ExtendEdit);
        bool ok = false;
        // Any integer passes here; a negative one is rejected later by CheckSet as a numbering
        // fault.
        request.lines.first = FirstEdit->text().trimmed().toInt(&ok);
        if (!ok)
            throw EFormProblem("Номер первого галса должен быть целым числом.");
        request.lines.prefix = PrefixEdit->text().toStdString();
        // Cross lines are always numbered from 1 with the prefix "к-"; only their azimuth and
        // spacing come from the boxes.
        if (CrossCheck->isChecked())
            request.cross = TLineSet{NumberIn(CrossAzimuthEdit), NumberIn(CrossSpacingEdit), 1, "к-"};
        TPlanArea area;
        if (AreaFrame->isChecked()) {
            area = MapFrameArea(map);
        } else if (AreaRectangle->isChecked()) {
            // Any run of commas, semicolons or whitespace separates the numbers, so "100, 200 ;300
            // 400" gives four parts.
            const QStringList parts = RectangleEdit->text().split(QRegularExpression(QStringLiteral("[,;\\s]+")),
                                                                  Qt::SkipEmptyParts);
            double v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = i < parts.size() ? parts[i].toDouble(&ok) : std::nan("");
            // The sum is not finite when any of the four is NaN or infinite. The size check also
            // rejects five or more parts, even though only the first four were read.
            if (parts.size() != 4 || !std::isfinite(v[0] + v[1] + v[2] + v[3]))
                throw EFormProblem("Прямоугольник: четыре числа X1,Y1,X2,Y2 в метрах (юг, запад, север, восток).");
            area = TPlanArea::Rectangle(v[0], v[1], v[2], v[3]);
        } else {
            // The key only has to be an integer here; AreaOfObject reports a missing object or one
            // that is not an area.
            const int key = ObjectEdit->text().trimmed().toInt(&ok);
            if (!ok)
                throw EFormProblem("Укажите площадной объект на карте или введите его ключ.");
            area = AreaOfObject(map, key);
        }
        // MakePlanLines throws rather than return an empty vector, so front() and back() below
        // always have a line.
        preview_ = MakePlanLines(area, request);
        int cross = 0;
        // For example, 12 lines with 3 cross lines read as 9 main and 3 cross.
        for (const TPlannedLine& l : preview_)
            cross += l.cross ? 1 : 0;
        ResultLabel->setText(QStringLiteral("Галсов: %1, секущих: %2 (%3 — %4). Показаны на карте; OK записывает их.")
                                 .arg(preview_.size() - cross)
                                 .arg(cross)
                                 .arg(QString::fromStdString(preview_.front().name),
                                      QString::fromStdString(preview_.back().name)));
    } catch (const std::exception& e) {
        // Cleared again, since the throw may come after preview_ was filled.
        preview_.clear();
        problem_ = QString::fromUtf8(e.what());
        ResultLabel->setText(problem_);
    }
    // OK is enabled only when there are lines to write.
    OkButton->setEnabled(!preview_.empty());
    if (view_)
        view_->Repaint();
}

void TPlanForm::PickAt(double x, double y)
{
    const HMAP map = view_ ? view_->GetMapHandle() : 0;
    if (!map)
        return;
    // A key of 0 means no area object contains the point.
    const int key = AreaObjectAt(map, {x, y});
    // Each click ends pick mode, whether it found an object or not.
    PickArea->setChecked(false);
    if (!key) {
        ResultLabel->setText(QStringLiteral("Здесь нет площадного объекта: укажите другое место."));
        return;
    }
    // Both changes trigger Remake through the constructor's connections, so the picked area is
    // previewed at once.
    AreaObject->setChecked(true);
    ObjectEdit->setText(QString::number(key));
}

bool TPlanForm::Write()
{
    // Recomputed so the boxes as they are now decide what is written. An empty result leaves
    // problem_ holding the reason.
    Remake();
    if (preview_.empty()) {
        rtl::ErrorReport::Instance().Show(QStringLiteral("Галсы не записаны: ") + problem_);
        return false;
    }
    mapmessages::Capture said;
    try {
        // view_ is set here: a non-empty preview needs a map handle from it.
        WritePlanLines(view_->GetMapHandle(), preview_);
    } catch (const EPlanMapError& e) {
        view_->Repaint();
        rtl::ErrorReport::Instance().Show(said.Report(QString::fromUtf8(e.what())));
        return false;
    }
    // Emitted only after WritePlanLines returned without throwing.
    emit PlanWritten();
    return true;
}

void TPlanForm::DrawPreview(QPainter* painter)
{
    // Nothing is drawn while the form is hidden, even if the view still paints.
    if (preview_.empty() || !view_ || !isVisible())
        return;
    // save and restore keep this pen and font from carrying into the view's other painting.
    painter->save();
    QPen pen(QColor(230, 110, 0), 2, Qt::DashLine);
    painter->setPen(pen);
    painter->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (const TPlannedLine& l : preview_) {
        double x1 = l.start.x, y1 = l.start.y, x2 = l.end.x, y2 = l.end.y;
        // A line is skipped if either end fails to convert (a nonzero return).
        if (view_->ConvertPoint(x1, y1, PP_PLANE, PP_PICTURE) != 0 || view_->ConvertPoint(x2, y2, PP_PLANE, PP_PICTURE) != 0)
            continue;
        // Picture x east and y south of the plane's pairs as converted.
        painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
        // The name sits 3 pixels right of and above the line's start.
        painter->drawText(QPointF(x1 + 3, y1 - 3), QString::fromStdString(l.name));
    }
    painter->restore();
}
