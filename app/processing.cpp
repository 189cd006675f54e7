/*
 * Three survey-processing dialogs share TProcessingDialog, which lays out a form, a run button, a
 * close button and a read-only result box. Subclasses add their rows with Row and WithBrowse and
 * implement Run, which takes the open map and returns the report text. RunClick fetches the map
 * through the target's callback and shows a wait cursor while Run works. It turns a
 * processing::Failure into a "not done, map unchanged" report and then calls the target's changed
 * callback. TProcessing adds the menu actions, enables them only while the view has a map, and
 * opens each dialog modally.
 */
#include "processing.h"

#include "crossings.h"
#include "errorreport.h"
#include "gausszone.h"
#include "isobaths.h"
#include "mapcmp.h"
#include "sheetnotes.h"
#include "surface.h"
#include "tide.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>

namespace {

// How many soundings or crossings a report lists one by one.
constexpr std::size_t kListed = 50;

QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

QString Time(double seconds) { return U(processing::IsoText(seconds)); }

// Metres typed with a point or a comma.
std::optional<double> MetresTyped(const QString& text) {
    QString t = text.trimmed();
    // A decimal comma is accepted: «2,5» becomes «2.5» before parsing.
    t.replace(',', '.');
    const std::optional<double> v = processing::DecimalOf(t.toStdString());
    // Zero and negatives are refused, and so is NaN, since !(*v > 0) is also true for it.
    if (!v || !(*v > 0))
        return std::nullopt;
    return v;
}

// A share from 0 to 1 becomes a percent with one decimal: 0.873 gives 87.3.
QString Percent(double share) { return QString::number(100 * share, 'f', 1); }

// A label's text as its control's accessible name: without the shortcut's &.
QString Spoken(QString label)
{
    // «&Результат:» becomes «Результат».
    label.remove('&');
    if (label.endsWith(':'))
        label.chop(1);
    return label;
}

}  // namespace

TProcessingDialog::TProcessingDialog(const QString& title, const QString& run, TProcessingTarget target,
                                     QWidget* parent)
    : QDialog(parent), target_(std::move(target))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    RunButton = new QPushButton(run, this);
    RunButton->setDefault(true);
    CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(RunButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);
    // The label's & letter focuses the result box, and readers announce the box under the label's
    // words.
    auto* resultLabel = new QLabel(QStringLiteral("&Результат:"), this);
    ResultText = new QPlainTextEdit(this);
    ResultText->setReadOnly(true);
    ResultText->setMinimumSize(520, 160);
    resultLabel->setBuddy(ResultText);
    ResultText->setAccessibleName(Spoken(resultLabel->text()));
    layout->addWidget(resultLabel);
    layout->addWidget(ResultText, 1);
    // Run does the work; Close rejects the dialog without running anything.
    connect(RunButton, &QPushButton::clicked, this, rtl::Guarded([this] { RunClick(); }));
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

// control is what the label focuses and names; field is what goes in the form, which may be a
// composite holding control, as WithBrowse rows are.
void TProcessingDialog::Row(const QString& label, QWidget* field, QWidget* control)
{
    if (!control)
        control = field;
    auto* caption = new QLabel(label, this);
    caption->setBuddy(control);
    control->setAccessibleName(Spoken(label));
    form_->addRow(caption, field);
}

// Builds a zero-margin row with the edit stretching and the button at its right; edit and browse
// are set through the references so the caller keeps them as members.
QWidget* TProcessingDialog::WithBrowse(QLineEdit*& edit, QPushButton*& browse)
{
    auto* field = new QWidget(this);
    auto* layout = new QHBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    edit = new QLineEdit(field);
    browse = new QPushButton(QStringLiteral("&Обзор..."), field);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    return field;
}

void TProcessingDialog::RunClick()
{
    // The map is asked for at each run, not at construction, so a map closed or switched since the
    // dialog opened is seen.
    const HMAP map = target_.map ? target_.map() : 0;
    if (!map) {
        ResultText->setPlainText(QStringLiteral("Не выполнено: карта не открыта."));
        return;
    }
    // The wait cursor goes whatever ends the step.
    struct Waiting {
        Waiting() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Waiting() { QApplication::restoreOverrideCursor(); }
    };
    QString report;
    try {
        // The object lives only inside try, so the cursor is back before the report is shown.
        const Waiting waiting;
        report = Run(map);
    } catch (const processing::Failure& e) {
        report = QStringLiteral("Не выполнено, карта не изменена: ") + U(e.what());
    }
    ResultText->setPlainText(report);
    // changed is called after a failure or refused input too, so the view repaints either way.
    if (target_.changed)
        target_.changed();
}

// ---- «Приливы...»

TTideDialog::TTideDialog(TProcessingTarget target, QWidget* parent)
    : TProcessingDialog(QStringLiteral("Приливы"), QStringLiteral("&Привести"), std::move(target), parent)
{
    auto* intro = new QLabel(QStringLiteral("Из измеренной глубины каждой отметки вычитается уровень воды над нулём "
                                            "глубин в момент измерения (линейно между отсчётами). Повторное "
                                            "приведение идёт от измеренных глубин."),
                             this);
    intro->setWordWrap(true);
    form_->addRow(intro);
    QWidget* fileRow = WithBrowse(FileEdit, BrowseButton);
    FileEdit->setPlaceholderText(QStringLiteral("time,level: время UTC (ISO 8601), уровень в метрах"));
    // The label focuses the line edit, though the form row holds the edit together with its
    // button.
    Row(QStringLiteral("&Файл уровней:"), fileRow, FileEdit);
    LevelsText = new QPlainTextEdit(this);
    LevelsText->setPlaceholderText(QStringLiteral("time,level\n2026-06-09T10:00:00Z,1.20\n2026-06-09T11:00:00Z,0.95"));
    LevelsText->setMinimumHeight(120);
    Row(QStringLiteral("&Уровни:"), LevelsText);
    DatumBox = new QComboBox(this);
    DatumBox->setEditable(true);
    DatumBox->addItems({QString::fromUtf8(processing::kDefaultDatum), QStringLiteral("средний многолетний уровень"),
                        QStringLiteral("условный нуль")});
    Row(QStringLiteral("&Нуль глубин:"), DatumBox);
    // The editable combo's line edit gets the same accessible name, so it is announced while
    // typing.
    DatumBox->lineEdit()->setAccessibleName(DatumBox->accessibleName());
    // A chosen file is loaded into the levels box at once; Enter in the file box does the same.
    connect(BrowseButton, &QPushButton::clicked, this, rtl::Guarded([this] {
                const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Файл уровней"), FileEdit->text(),
                                                                  QStringLiteral("Таблицы (*.csv *.txt);;Все файлы (*)"));
                if (!name.isEmpty())
                    LoadFile(name);
            }));
    connect(FileEdit, &QLineEdit::returnPressed, this, rtl::Guarded([this] { LoadFile(FileEdit->text()); }));
}

// The name is put in the box even if the file fails to open. On failure the reason goes to
// ResultText and false is returned. On success the file's UTF-8 text replaces the levels box.
bool TTideDialog::LoadFile(const QString& fileName)
{
    FileEdit->setText(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ResultText->setPlainText(QStringLiteral("Файл уровней не открыт: %1").arg(file.errorString()));
        return false;
    }
    LevelsText->setPlainText(QString::fromUtf8(file.readAll()));
    return true;
}

QString TTideDialog::Run(HMAP map)
{
    // The file is read only when the levels box is empty and a name is given; on a load failure
    // the text LoadFile just wrote is returned, so the result box keeps it.
    if (LevelsText->toPlainText().trimmed().isEmpty() && !FileEdit->text().trimmed().isEmpty() &&
        !LoadFile(FileEdit->text().trimmed()))
        return ResultText->toPlainText();
    const QString datum = DatumBox->currentText().trimmed();
    if (datum.isEmpty())
        return QStringLiteral("Не выполнено: укажите нуль глубин.");
    // A parse failure is rethrown with a prefix, so RunClick's report says which input was wrong.
    const processing::LevelCurve levels = [&] {
        try {
            return processing::ParseLevels(LevelsText->toPlainText().toStdString());
        } catch (const processing::Failure& e) {
            throw processing::Failure(std::string("уровни не прочитаны: ") + e.what());
        }
    }();
    // The lines after this only format the report from r.
    const processing::TideReport r = processing::Reduce(map, levels, datum.toStdString());
    QStringList lines;
    lines << QStringLiteral("Уровни: %1 отсчётов с %2 по %3.").arg(levels.Size()).arg(Time(r.first), Time(r.last));
    lines << QStringLiteral("Приведено к уровню «%1»: %2 отметок (записано %3, остальные уже были такими).")
                 .arg(U(r.datum))
                 .arg(r.reduced)
                 .arg(r.changed);
    lines << QStringLiteral("Вне времени отсчётов, не приведены: %1").arg(r.outside.size());
    // At most kListed soundings outside the level times are listed; 53 of them give 50 lines, then
    // «… и ещё 3».
    for (std::size_t i = 0; i < r.outside.size() && i < kListed; ++i)
        lines << QStringLiteral("  ключ %1, %2").arg(r.outside[i].key).arg(Time(r.outside[i].time));
    if (r.outside.size() > kListed)
        lines << QStringLiteral("  … и ещё %1").arg(r.outside.size() - kListed);
    if (r.untimed)
        lines << QStringLiteral("Без времени съёмки (с карт, из других источников), не тронуты: %1").arg(r.untimed);
    if (r.otherDatum)
        lines << QStringLiteral("При своём уровне без измеренной глубины, не тронуты: %1").arg(r.otherDatum);
    if (r.noDepth)
        lines << QStringLiteral("Без глубины: %1").arg(r.noDepth);
    return lines.join('\n');
}

// ---- «Сравнение на пересечениях...»

TCrosscheckDialog::TCrosscheckDialog(TProcessingTarget target, QWidget* parent)
    : TProcessingDialog(QStringLiteral("Сравнение на пересечениях"), QStringLiteral("&Сравнить"), std::move(target),
                        parent)
{
    auto* intro = new QLabel(QStringLiteral("Глубины двух проходов в точках пересечения галсов сравниваются с "
                                            "допуском разряда съёмки S-44: √(a² + (b·d)²). Пересечения наносятся "
                                            "на карту, вне допуска — красным крестом; прежние заменяются."),
                             this);
    intro->setWordWrap(true);
    form_->addRow(intro);
    OrderBox = new QComboBox(this);
    // Each item shows the order's Russian name with a and b; its data is the name that Run looks
    // up with OrderNamed.
    for (const processing::Order& o : processing::Orders())
        OrderBox->addItem(QStringLiteral("%1 (a = %2 м, b = %3)").arg(U(o.russian)).arg(o.a).arg(o.b),
                          QString::fromUtf8(o.name));
    Row(QStringLiteral("&Разряд съёмки (S-44):"), OrderBox);
    QWidget* reportRow = WithBrowse(ReportEdit, BrowseButton);
    ReportEdit->setPlaceholderText(QStringLiteral("не записывать"));
    Row(QStringLiteral("&Отчёт CSV:"), reportRow, ReportEdit);
    connect(BrowseButton, &QPushButton::clicked, this, rtl::Guarded([this] {
                const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Отчёт CSV"), ReportEdit->text(),
                                                                  QStringLiteral("Таблицы CSV (*.csv)"));
                if (!name.isEmpty())
                    ReportEdit->setText(name);
            }));
}

QString TCrosscheckDialog::Run(HMAP map)
{
    // order is used below without a check, relying on the item data having come from Orders in the
    // constructor.
    const std::optional<processing::Order> order = processing::OrderNamed(OrderBox->currentData().toString().toStdString());
    const QString report = ReportEdit->text().trimmed();
    // Crossings are written to the map before the report is built, so a CSV failure later does not
    // undo them.
    const processing::Crosscheck check = processing::Compare(processing::ReadSoundings(map), *order);
    processing::WriteCrossings(map, check);
    QStringList lines;
    lines << QStringLiteral("Сравнено отметок: %1, проходов: %2; глубины от уровня «%3».")
                 .arg(check.soundings)
                 .arg(check.runs)
                 .arg(U(check.datum));
    if (check.otherDatum)
        lines << QStringLiteral("Не сравнивались, при другом уровне: %1").arg(check.otherDatum);
    const processing::Crosscheck::Summary s = check.Sum();
    lines << QStringLiteral("Пересечений: %1").arg(s.count);
    lines << QStringLiteral("Разность средняя: %1 м, СКО: %2 м")
                 .arg(U(processing::Metres(s.mean)), U(processing::Metres(s.deviation)));
    lines << QStringLiteral("В допуске (%1): %2 из %3 (%4 %)")
                 .arg(U(order->russian))
                 .arg(s.within)
                 .arg(s.count)
                 .arg(Percent(s.Share()));
    lines << QStringLiteral("Пересечения нанесены на карту (прежние заменены).");
    std::size_t listed = 0;
    // Only crossings outside the tolerance are listed. listed keeps counting past kListed, so the
    // remainder can be reported.
    for (const processing::Crossing& c : check.crossings) {
        if (c.within)
            continue;
        // The heading is printed once, before the first crossing out of tolerance.
        if (listed == 0)
            lines << QStringLiteral("Вне допуска:");
        if (++listed > kListed)
            continue;
        lines << QStringLiteral("  X %1  Y %2  %3 и %4: разность %5 м, допуск %6 м")
                     .arg(c.x, 0, 'f', 2)
                     .arg(c.y, 0, 'f', 2)
                     .arg(Time(c.timeA), Time(c.timeB), U(processing::Metres(c.difference)),
                          U(processing::Metres(c.allowed)));
    }
    if (listed > kListed)
        lines << QStringLiteral("  … и ещё %1").arg(listed - kListed);
    // The CSV is written only when a path is typed; a failure to open, write or flush goes into
    // the report text.
    if (!report.isEmpty()) {
        QFile file(report);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QByteArray::fromStdString(processing::ReportCsv(check))) < 0 || !file.flush())
            lines << QStringLiteral("Отчёт не записан: %1").arg(file.errorString());
        else
            lines << QStringLiteral("Отчёт: %1").arg(report);
    }
    return lines.join('\n');
}

// ---- «Поверхность и изобаты...»

TSurfaceDialog::TSurfaceDialog(TProcessingTarget target, QWidget* parent)
    : TProcessingDialog(QStringLiteral("Поверхность и изобаты"), QStringLiteral("&Построить"), std::move(target),
                        parent)
{
    auto* intro = new QLabel(QStringLiteral("Отметки глубин съёмки сводятся в сетку (GeoTIFF в системе координат "
                                            "карты); по ней на карту наносятся изобаты, прежние заменяются."),
                             this);
    intro->setWordWrap(true);
    form_->addRow(intro);
    CellEdit = new QLineEdit(this);
    Row(QStringLiteral("&Ячейка, м:"), CellEdit);
    MethodBox = new QComboBox(this);
    MethodBox->addItem(QStringLiteral("TIN (линейно в треугольниках)"), QStringLiteral("tin"));
    MethodBox->addItem(QStringLiteral("IDW (обратные расстояния)"), QStringLiteral("idw"));
    Row(QStringLiteral("&Способ:"), MethodBox);
    QWidget* fileRow = WithBrowse(FileEdit, BrowseButton);
    FileEdit->setPlaceholderText(QStringLiteral("не записывать"));
    Row(QStringLiteral("&Файл GeoTIFF:"), fileRow, FileEdit);
    IsobathsBox = new QCheckBox(QStringLiteral("Нанести &изобаты"), this);
    IsobathsBox->setChecked(true);
    form_->addRow(QString(), IsobathsBox);
    IntervalEdit = new QLineEdit(QStringLiteral("1"), this);
    Row(QStringLiteral("Изобаты &через, м:"), IntervalEdit);
    connect(IsobathsBox, &QCheckBox::toggled, IntervalEdit, &QWidget::setEnabled);
    connect(BrowseButton, &QPushButton::clicked, this, rtl::Guarded([this] {
                const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Файл GeoTIFF"), FileEdit->text(),
                                                                  QStringLiteral("GeoTIFF (*.tif *.tiff)"));
                if (!name.isEmpty())
                    FileEdit->setText(name);
            }));
}

void TSurfaceDialog::showEvent(QShowEvent* event)
{
    // The defaults follow the map: 2.5 mm of it a cell, the file beside it.
    const HMAP map = target_.map ? target_.map() : 0;
    // The scale times 2.5 mm: 1:10000 gives 10000 × 2.5 / 1000 = 25 m a cell. A box already filled
    // keeps its text.
    if (map && CellEdit->text().isEmpty())
        CellEdit->setText(U(processing::LevelText(mapGetMapScale(map) * 2.5 / 1000)));
    const QString mapFile = target_.mapFile ? target_.mapFile() : QString();
    if (FileEdit->text().isEmpty() && !mapFile.isEmpty()) {
        const QFileInfo info(mapFile);
        // «bay.map» gives «bay-поверхность.tif» in the same folder; completeBaseName keeps inner
        // dots, so «bay.v2.map» gives «bay.v2-поверхность.tif».
        FileEdit->setText(info.dir().filePath(info.completeBaseName() + QStringLiteral("-поверхность.tif")));
    }
    TProcessingDialog::showEvent(event);
}

QString TSurfaceDialog::Run(HMAP map)
{
    // The interval is always parsed but required only when isobaths are wanted.
    const std::optional<double> cell = MetresTyped(CellEdit->text());
    if (!cell)
        return QStringLiteral("Не выполнено: размер ячейки — положительное число метров.");
    const std::optional<double> interval = MetresTyped(IntervalEdit->text());
    if (IsobathsBox->isChecked() && !interval)
        return QStringLiteral("Не выполнено: шаг изобат — положительное число метров.");
    const QString file = FileEdit->text().trimmed();
    // An existing file is replaced only after Yes; any other answer stops before the map is read.
    if (!file.isEmpty() && QFileInfo::exists(file) &&
        QMessageBox::question(this, windowTitle(), QStringLiteral("Файл %1 уже есть. Заменить?").arg(file)) !=
            QMessageBox::Yes)
        return QStringLiteral("Не выполнено: файл %1 оставлен как был.").arg(file);

    // The item data is «tin» or «idw», as set in the constructor.
    const processing::Method method = *processing::MethodNamed(MethodBox->currentData().toString().toStdString());
    const processing::SoundingSet set = processing::ReadSoundings(map);
    // Only soundings at one datum go into the surface; those at another are counted in otherDatum.
    const processing::SoundingSet::AtOneDatum one = set.OneDatum();
    processing::Surface surface = processing::MakeSurface(one.soundings, *cell, method);
    surface.datum = one.datum;
    long long withDepth = 0;
    // Cells left at kNoDepth are not counted, so the sum is the number of cells that got a depth.
    for (const float d : surface.depths)
        withDepth += d != processing::Surface::kNoDepth;
    QStringList lines;
    lines << QStringLiteral("Поверхность: %1 × %2 ячеек по %3 м (%4), с глубиной %5; из %6 отметок, глубины от уровня «%7».")
                 .arg(surface.columns)
                 .arg(surface.rows)
                 .arg(U(processing::LevelText(*cell)), method == processing::Method::Tin ? QStringLiteral("TIN")
                                                                                         : QStringLiteral("IDW"))
                 .arg(withDepth)
                 .arg(one.soundings.size())
                 .arg(U(one.datum));
    if (one.otherDatum)
        lines << QStringLiteral("Не вошли, при другом уровне: %1").arg(one.otherDatum);
    if (!file.isEmpty()) {
        // Written beside the file first and put in its place whole.
        const QString part = file + QStringLiteral(".part");
        // A leftover .part from an earlier run is removed before writing.
        QFile::remove(part);
        // Zone 0 gives the file on the map's plane, as the report line says.
        const int zone = GaussKrugerZone(map);
        processing::WriteGeoTiff(surface, zone, part.toStdString(), "depth, m (" + surface.datum + ")");
        // The old file is removed first because QFile::rename does not overwrite. If rename still
        // fails, the Failure reaches RunClick before any isobaths are written.
        QFile::remove(file);
        if (!QFile::rename(part, file))
            throw processing::Failure("cannot put the GeoTIFF in place: " + file.toStdString());
        lines << (zone ? QStringLiteral("Записана в %1 (GeoTIFF, СК-42, зона %2).").arg(file).arg(zone)
                       : QStringLiteral("Записана в %1 (GeoTIFF на плоскости карты).").arg(file));
    }
    if (IsobathsBox->isChecked()) {
        const std::vector<processing::Isobath> isobaths = processing::Contours(surface, *interval);
        const long long replaced =
            processing::WriteIsobaths(map, isobaths, surface.datum, processing::SurfaceName(method, *cell));
        // The first isobath sets both ends of the range and later ones widen it; with none, the
        // range is left out of the report.
        double low = 0, high = 0;
        for (std::size_t i = 0; i < isobaths.size(); ++i) {
            low = i ? std::min(low, isobaths[i].depth) : isobaths[i].depth;
            high = i ? std::max(high, isobaths[i].depth) : isobaths[i].depth;
        }
        lines << QStringLiteral("Изобаты через %1 м: %2 линий%3 (прежних заменено: %4).")
                     .arg(U(processing::LevelText(*interval)))
                     .arg(isobaths.size())
                     .arg(isobaths.empty() ? QString()
                                           : QStringLiteral(" от %1 до %2 м")
                                                 .arg(U(processing::LevelText(low)), U(processing::LevelText(high))))
                     .arg(replaced);
    }
    return lines.join('\n');
}

// ---- the menu

TProcessing::TProcessing(TMapView& view, QMenu& menu, QWidget* parent) : QObject(parent), view_(view), parent_(parent)
{
    Tide1 = menu.addAction(QStringLiteral("Приливы..."));
    Crosscheck1 = menu.addAction(QStringLiteral("Сравнение на пересечениях..."));
    Surface1 = menu.addAction(QStringLiteral("Поверхность и изобаты..."));
    // Turns a factory into a slot: each trigger makes a fresh dialog with a fresh target, runs it
    // modally and deletes it on close.
    auto open = [this](auto make) {
        return rtl::Guarded([this, make] {
            auto* dialog = make(Target(), parent_);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->exec();
        });
    };
    connect(Tide1, &QAction::triggered, this, open([](TProcessingTarget t, QWidget* p) { return new TTideDialog(t, p); }));
    connect(Crosscheck1, &QAction::triggered, this,
            open([](TProcessingTarget t, QWidget* p) { return new TCrosscheckDialog(t, p); }));
    connect(Surface1, &QAction::triggered, this,
            open([](TProcessingTarget t, QWidget* p) { return new TSurfaceDialog(t, p); }));
    // The three actions are enabled only while the view has a map, and follow OnChangeMap.
    auto enable = [this] {
        const bool open = view_.GetMapHandle() != 0;
        for (QAction* a : {Tide1, Crosscheck1, Surface1})
            a->setEnabled(open);
    };
    enable();
    connect(&view_, &TMapView::OnChangeMap, this, enable);
}

// The lambdas capture this and read the view at each call, so a dialog sees the current map and
// file; they must not outlive this TProcessing.
TProcessingTarget TProcessing::Target()
{
    return {[this] { return view_.GetMapHandle(); }, [this] { return view_.MapFileName(); },
            [this] { view_.Repaint(); }};
}

// With no map the list is empty; otherwise it holds the sheet notes as text.
QStringList ProcessingNotes(HMAP map)
{
    QStringList notes;
    if (map)
        for (const std::string& note : processing::SheetNotes(map))
            notes << U(note);
    return notes;
}
