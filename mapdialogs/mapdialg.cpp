/*
 * Implements the open-map dialog on top of the widget-based QFileDialog: files are classified
 * through the map library, and two added panels show either map or picture facts and a live
 * preview. The constructor builds the panels, places them into the dialog's own grid and connects
 * currentChanged to SelectionChange. That call records the kind in selection_ and current_, loads
 * or drops PictureHolder (which TPictureBox draws through a pointer), and ends in UpdateFileInfo,
 * which fills a page and decides which of the preview widgets shows. DialogMode should be set
 * before Execute, since dmNone turns off everything after classification, and Execute closes the
 * preview and opens the accepted map in MapView.
 */
#include "mapdialg.h"

#include "cp1251.h"
#include "errorreport.h"
#include "mapcmp.h"
#include "maptask.h"
#include "maptexts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// The library's own message boxes stay off while files are probed.
class MessagesOff {
public:
    // Keeps the value mapMessageEnable(0) returns and passes it back on destruction, so nested
    // guards, as when SelectionChange calls ClassifyMapFile, each restore the state they found.
    MessagesOff() : old_(mapMessageEnable(0)) {}
    ~MessagesOff() { mapMessageEnable(old_); }
    MessagesOff(const MessagesOff&) = delete;
    MessagesOff& operator=(const MessagesOff&) = delete;

private:
    int old_;
};

class BusyCursor {
public:
    // Qt stacks override cursors, so each guard pops exactly the one it pushed, even on an early
    // return.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The picture codes that LoadPictureInformation knows how to read; every other code gets a zeroed
// record there.
bool IsImageCode(int code)
{
    return code == MAPFILE_BMP || code == MAPFILE_TIFF || code == MAPFILE_PCX;
}

// The codes ShowMapFacts handles: MAP and SITE as vector maps, RSW and RST as rasters, and the
// rest fall into its matrix branch.
bool IsMapCode(int code)
{
    switch (code) {
    case MAPFILE_MAP:
    case MAPFILE_SITE:
    case MAPFILE_RSW:
    case MAPFILE_RST:
    case MAPFILE_MTW:
    case MAPFILE_MTL:
    case MAPFILE_MTQ: return true;
    default: return false;
    }
}

// The library takes char* names in code page 1251; an empty result means the name cannot be passed
// on, and callers then treat the file as nothing.
std::optional<std::string> LibraryName(const QString& fileName)
{
    return cp1251::TryFromUtf8(fileName.toStdString());
}

// Texts chosen by the language: the Russian one for 2, else the English.
QString Text(const char* russian, const char* english)
{
    return QString::fromUtf8(MapLanguage() == 2 ? russian : english);
}

// Line breaks as a tooltip shows them.
QString HintText(const char* russian, const char* english)
{
    QString text = Text(russian, english);
    // The hints use both "\n\r" and "\r\n"; each pair becomes one "\n", so "Zoom in\r\n(scale
    // down)" shows as two tooltip lines.
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The glyphs of the preview buttons: a picture, and a magnifier with a plus,
// a minus or nothing in it.
QIcon Glyph(char kind)
{
    // A 16 x 16 transparent pixmap: 'p' draws the picture, and any other kind draws the magnifier,
    // so 'z' gives a plain lens.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == 'p') {
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(160, 210, 255));
        p.drawRect(1, 3, 14, 10);
        QPainterPath hill;
        hill.moveTo(2, 12);
        hill.lineTo(6, 7);
        hill.lineTo(9, 10);
        hill.lineTo(11, 8);
        hill.lineTo(14, 12);
        hill.closeSubpath();
        p.fillPath(hill, QColor(40, 140, 60));
    } else {
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(10, 10, 14, 14);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        // Both signs share the horizontal bar through the lens centre (6, 6); '+' adds the
        // vertical bar.
        if (kind == '+' || kind == '-')
            p.drawLine(QPointF(4, 6), QPointF(8, 6));
        if (kind == '+')
            p.drawLine(QPointF(6, 4), QPointF(6, 8));
    }
    return QIcon(pixmap);
}

QToolButton* Button(QWidget* parent, const char* name, char glyph, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(Glyph(glyph));
    button->setToolTip(hint);
    // Screen readers get only the hint's first line, e.g. "Zoom in" from "Zoom in\n(scale down)".
    button->setAccessibleName(hint.section('\n', 0, 0));
    return button;
}

// A caption label and its read-only box in a page's grid; the box spans
// `span` columns. The label names the box.
QLineEdit* Row(QGridLayout* grid, const QString& caption, int row, int column, int span = 1)
{
    // Row(grid, caption, 1, 2) puts the label in column 2 and the box in column 3, so two pairs
    // fill the four columns of a row; span 3 lets a single box run from column 1 to column 3.
    auto* label = new QLabel(caption + QStringLiteral(" :"));
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    label->setBuddy(edit);
    edit->setAccessibleName(caption);
    grid->addWidget(label, row, column);
    grid->addWidget(edit, row, column + 1, 1, span);
    return edit;
}

// Indexed by the map type the preview view reports; ShowMapFacts accepts only 0 ... 8, one per
// row, and each row holds the Russian text and then the English.
const char* const kTypeNames[][2] = {
    {"Ошибочный тип карты", "Erroneous map type"},
    {"Топографическая", "Topographic"},
    {"Обзорно-географическая", "Geographic"},
    {"Космонавигационная (ГЛОБУС)", "Space navigation (GLOBE)"},
    {"Топографический план города", "Topographical city plan"},
    {"Крупномасштабный план местности", "Large scale plan"},
    {"Аэронавигационная", "Aeronautic"},
    {"Морская навигационная", "Seanautic"},
    {"Авиационная", "Aviation"},
};

}  // namespace

TMapFileKind ClassifyMapFile(const QString& fileName)
{
    // Default result: kind None, code 0, no preview; it is returned untouched, without calling the
    // library, when the file is not regular or its name cannot convert.
    TMapFileKind result;
    const QFileInfo info(fileName);
    const std::optional<std::string> name = LibraryName(fileName);
    if (!info.isFile() || !name)
        return result;
    MessagesOff off;
    result.code = mapCheckFile(name->c_str());
    // Any other code, including 0, leaves kind None while code keeps the library's value.
    if (IsImageCode(result.code))
        result.kind = TMapFileKind::Image;
    else if (IsMapCode(result.code))
        result.kind = TMapFileKind::Map;
    result.previewPossible =
        result.kind == TMapFileKind::Map || result.code == MAPFILE_BMP || result.code == MAPFILE_JPEG;
    return result;
}

QString DefaultMapFilter(int language)
{
    // Pairs of description and patterns; NameFiltersOf and SetFilter both read even items as
    // descriptions and odd items as patterns.
    if (language == 2)
        return QStringLiteral(
            "Все файлы карт|*.map;*.sit;*.rsw;*.rst;*.mtw;*.mtl;*.mtq;*.bmp;*.pcx;*.tif|"
            "Векторные карты   (*.map, *.sit)|*.map;*.sit|Растровые карты   (*.rsw, *.rst)|*.rsw;*.rst|"
            "Матричные карты   (*.mtw, *.mtl, *.mtq)|*.mtw;*.mtl;*.mtq|"
            "Графические файлы (*.bmp, *.pcx, *.tif)|*.bmp;*.pcx;*.tif");
    return QStringLiteral(
        "All map files |*.map;*.sit;*.rsw;*.rst;*.mtw;*.mtl;*.mtq;*.bmp;*.pcx;*.tif|"
        "Vector maps   (*.map, *.sit)|*.map;*.sit|Raster maps   (*.rsw, *.rst)|*.rsw;*.rst|"
        "Matrix maps   (*.mtw, *.mtl, *.mtq)|*.mtw;*.mtl;*.mtq|Image maps (*.bmp, *.pcx, *.tif)|*.bmp;*.pcx;*.tif");
}

QStringList NameFiltersOf(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split('|');
    // Walks the pairs by twos; a trailing description without patterns is dropped. Example:
    // "Vector maps   (*.map, *.sit)|*.map;*.sit" gives "Vector maps   (*.map, *.sit) (*.map
    // *.sit)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Empty pieces are skipped and the rest trimmed, so "*.a; *.b;" becomes "*.a *.b".
        QStringList patterns = parts[i + 1].split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        result << parts[i] + QStringLiteral(" (") + patterns.join(' ') + ')';
    }
    return result;
}

PictureInfo LoadPictureInformation(int code, const QString& fileName)
{
    PictureInfo info{};
    const std::optional<std::string> name = LibraryName(fileName);
    if (!name || !IsImageCode(code))
        return info;
    // The library is loaded for this call only. The TIFF reader takes an extra leading int, passed
    // as 0; BMP uses LoadBmpInformation and the remaining code, PCX, LoadPxcInformation. The
    // readers' return values are ignored, and the record keeps whatever they filled.
    TMapLibrary library(QStringLiteral("ZIZADIDO.DLL"));
    if (!library.IsLoaded())
        return info;
    using FileFn = int (*)(const char*, PictureInfo*);
    using TifFn = int (*)(int, const char*, PictureInfo*);
    if (code == MAPFILE_TIFF) {
        if (auto load = library.Resolve<TifFn>("LoadTifInformation"))
            load(0, name->c_str(), &info);
    } else if (auto load = library.Resolve<FileFn>(code == MAPFILE_BMP ? "LoadBmpInformation" : "LoadPxcInformation")) {
        load(name->c_str(), &info);
    }
    return info;
}

QString CompressionName(const PictureInfo& info)
{
    // strnlen stops at the array's end when there is no terminating zero, so the read never runs
    // past the field.
    const std::string name(info.Compression, strnlen(info.Compression, sizeof info.Compression));
    return MapText(name.c_str());
}

TPictureBox::TPictureBox(const QImage* picture, QWidget* parent) : QWidget(parent), picture_(picture)
{
    // The Button role matches the back colour BuildPanels gives PreviewView, so switching between
    // the two preview widgets does not change the panel's colour.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    if (picture_->isNull() || picture_->width() <= 0) {
        const QString text = Text("(Нет изображения)", "(No image)");
        const QFontMetrics metrics(font());
        // The text is centred by measurement: x is left + (width - text advance) / 2, and the
        // baseline is top + (height - line height) / 2 + ascent.
        painter.drawText(r.left() + (r.width() - metrics.horizontalAdvance(text)) / 2,
                         r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent(), text);
        return;
    }
    // A picture larger than the box is scaled down to fit it whole.
    const QSize size = picture_->width() <= r.width() && picture_->height() <= r.height()
                           ? picture_->size()
                           : picture_->size().scaled(r.size(), Qt::KeepAspectRatio);
    // Example: an 800 x 600 picture in a 400 x 400 box scales to 400 x 300 and is placed 50 pixels
    // down from the top.
    const QRect target(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2,
                       size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *picture_);
}

TOpenMapDialog::TOpenMapDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("OpenMapDialog"));
    // Only the widget-based dialog has the grid layout and the named children ("treeView",
    // "fileTypeCombo") that PlacePanels, WidenColumns and SetFilter look up.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setWindowTitle(MapMessage(55));
    // BuildPanels must come first because PlacePanels puts the widgets it creates into the grid.
    BuildPanels();
    PlacePanels();
    SetFilter(DefaultMapFilter(MapLanguage()));
    WidenColumns();
    connect(this, &QFileDialog::currentChanged, this, rtl::Guarded([this](const QString& path) {
        SelectionChange(path);
    }));
}

TOpenMapDialog::~TOpenMapDialog()
{
    // Closes any map still open in the preview view.
    ClosePreview();
}

void TOpenMapDialog::WidenColumns()
{
    // The file list's size, type and date columns as wide as what they show
    // ("SQLite database", a date with its time), the name taking the rest.
    auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    // No column may shrink below half the width of a date-and-time sample in the header's font.
    header->setMinimumSectionSize(header->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) / 2);
    // Stretch-last is off, so column 0 takes the spare width and the others size to their
    // contents.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

void TOpenMapDialog::BuildPanels()
{
    PropPanel = new QWidget(this);
    PropPanel->setObjectName(QStringLiteral("PropPanel"));
    PropGroup = new QGroupBox(QStringLiteral(" ") + MapMessage(45) + QStringLiteral(": "), PropPanel);
    PropGroup->setObjectName(QStringLiteral("PropGroup"));
    auto* propLayout = new QVBoxLayout(PropPanel);
    propLayout->setContentsMargins(5, 5, 5, 5);
    propLayout->addWidget(PropGroup);
    auto* groupLayout = new QGridLayout(PropGroup);
    ImagePage = new QWidget(PropGroup);
    ImagePage->setObjectName(QStringLiteral("ImagePage"));
    MapPage = new QWidget(PropGroup);
    MapPage->setObjectName(QStringLiteral("MapPage"));
    // Both pages share cell (0, 0); UpdateFileInfo shows at most one of them at a time.
    groupLayout->addWidget(ImagePage, 0, 0);
    groupLayout->addWidget(MapPage, 0, 0);
    ImagePage->hide();
    MapPage->hide();

    // The rows as they stand on the pages: two columns of caption and box.
    auto* image = new QGridLayout(ImagePage);
    ImageSize = Row(image, MapMessage(46), 0, 0, 3);
    ImageHeight = Row(image, MapMessage(48), 1, 0);
    ImageWidth = Row(image, MapMessage(47), 1, 2);
    ImageBits = Row(image, MapMessage(49), 2, 0, 3);
    ImageCompression = new QLabel(MapMessage(50), ImagePage);
    image->addWidget(ImageCompression, 3, 0, 1, 4);
    image->setRowStretch(4, 1);

    auto* map = new QGridLayout(MapPage);
    MapName = Row(map, MapMessage(51), 0, 0, 3);
    MapType = Row(map, MapMessage(52), 1, 0, 3);
    MapDataType = Row(map, MapMessage(53), 2, 0, 3);
    MapScale = Row(map, MapMessage(92), 3, 0);
    MapSheets = Row(map, MapMessage(10), 3, 2);
    MapPalette = Row(map, MapMessage(54), 4, 0);
    MapSize = Row(map, MapMessage(46), 4, 2);
    map->setRowStretch(5, 1);
    // The group keeps its height whichever page shows, or none.
    groupLayout->setRowMinimumHeight(0, std::max(MapPage->sizeHint().height(), ImagePage->sizeHint().height()));

    PreviewPanel = new QWidget(this);
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    // The preview column keeps at least 260 pixels however the dialog is sized.
    PreviewPanel->setMinimumWidth(260);
    auto* previewLayout = new QVBoxLayout(PreviewPanel);
    previewLayout->setContentsMargins(5, 5, 5, 5);
    previewLayout->setSpacing(0);

    MapPanel = new QWidget(PreviewPanel);
    MapPanel->setObjectName(QStringLiteral("MapPanel"));
    MapPanel->setFixedHeight(28);
    auto* buttons = new QHBoxLayout(MapPanel);
    buttons->setContentsMargins(2, 2, 3, 2);
    buttons->setSpacing(2);
    ZoomBtn = Button(MapPanel, "ZoomBtn", 'z',
                     HintText("Масштабирование карты\n\r(левая кнопка мыши - уменьшить масштаб,\n\r правая кнопка мыши - "
                              "увеличить масштаб)",
                              "Scale\n\r(left button - scale down,\n\r right button - scale up)"));
    ZoomBtn->setCheckable(true);
    ZoomINBtn = Button(MapPanel, "ZoomINBtn", '+',
                       HintText("Приблизить карту\r\n(уменьшить масштаб)", "Zoom in\r\n(scale down)"));
    ZoomOUTBtn = Button(MapPanel, "ZoomOUTBtn", '-',
                        HintText("Отдалить карту\r\n(увеличить масштаб)", "Zoom out\r\n(scale up)"));
    ViewBtn = Button(MapPanel, "ViewBtn", 'p', HintText("Включить/выключить просмотр", "View On/Off"));
    ViewBtn->setCheckable(true);
    ViewBtn->setFixedWidth(33);
    // The three zoom buttons stay disabled until UpdateFileInfo sees a map.
    for (QToolButton* b : {ZoomBtn, ZoomINBtn, ZoomOUTBtn}) {
        b->setFixedSize(24, 24);
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    buttons->addWidget(ViewBtn);

    PicturePanel = new QFrame(PreviewPanel);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    static_cast<QFrame*>(PicturePanel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PicturePanel->setMinimumHeight(150);
    auto* pictureLayout = new QGridLayout(PicturePanel);
    pictureLayout->setContentsMargins(1, 1, 1, 1);
    // PreviewView and PaintBox share one cell, and UpdateFileInfo shows at most one of them.
    PreviewView = new TMapView(PicturePanel);
    PreviewView->setObjectName(QStringLiteral("MapView"));
    PreviewView->setAccessibleName(Text("Просмотр карты", "Map preview"));
    PreviewView->SetBorderStyle(false);
    PreviewView->SetBackColor(palette().color(QPalette::Button));
    PreviewView->hide();
    // The box draws PictureHolder through a pointer, so assigning PictureHolder and calling
    // update() is all a redraw needs.
    PaintBox = new TPictureBox(&PictureHolder, PicturePanel);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->setAccessibleName(Text("Просмотр изображения", "Picture preview"));
    pictureLayout->addWidget(PreviewView, 0, 0);
    pictureLayout->addWidget(PaintBox, 0, 0);

    previewLayout->addWidget(MapPanel);
    previewLayout->addWidget(PicturePanel, 1);

    connect(ViewBtn, &QToolButton::clicked, this, [this] { ViewBtnClick(); });
    connect(ZoomINBtn, &QToolButton::clicked, this, [this] { ZoomPreview(true); });
    connect(ZoomOUTBtn, &QToolButton::clicked, this, [this] { ZoomPreview(false); });
    // The click position is what PreviewMouseDown uses to recentre the map before zooming.
    connect(PreviewView, &TMapViewWindow::OnMouseDown, this,
            [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
                PreviewMouseDown(button, x, y);
            });
}

// The standard controls keep their grid; the preview takes a column at its
// right over the whole height, the properties a row under the controls.
void TOpenMapDialog::PlacePanels()
{
    // Without a grid layout the panels stay hidden, and with extended_ false Execute keeps them
    // that way.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    extended_ = grid != nullptr;
    if (!grid) {
        PropPanel->hide();
        PreviewPanel->hide();
        return;
    }
    const int rows = grid->rowCount();
    const int columns = grid->columnCount();
    // Example: with 4 rows and 3 columns, PropPanel takes row 4 across columns 0-2, and
    // PreviewPanel takes column 3 over rows 0-4.
    grid->addWidget(PropPanel, rows, 0, 1, columns);
    grid->addWidget(PreviewPanel, 0, columns, rows + 1, 1);
}

void TOpenMapDialog::SetFilter(const QString& filter)
{
    // The raw string is kept for Filter(); the dialog itself only receives the converted name
    // filters.
    filter_ = filter;
    const QStringList names = NameFiltersOf(filter);
    setNameFilters(names);
    // The combo shows each description as it is written; Qt would fold its
    // blanks.
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        const QStringList parts = filter.split('|');
        // Item i gets the description parts[2 * i]; the loop stops at whichever runs out first,
        // the items or the parts.
        for (int i = 0; i < combo->count() && 2 * i < parts.size(); ++i)
            combo->setItemText(i, parts[2 * i]);
    }
}

TMapView* TOpenMapDialog::MapView() const
{
    return mapView_;
}

void TOpenMapDialog::SetMapView(TMapView* view)
{
    // A QPointer becomes null when the view is destroyed, so Execute's check skips a view that no
    // longer exists.
    mapView_ = view;
}

void TOpenMapDialog::SetFileName(const QString& fileName)
{
    fileName_ = fileName;
    // selectFile only preselects the name; fileName_ is overwritten when the user accepts.
    selectFile(fileName);
}

bool TOpenMapDialog::Execute()
{
    // Visibility is worked out anew at each run from the mode as it stands now.
    PropPanel->setVisible(extended_ && PropertiesShown());
    PreviewPanel->setVisible(extended_ && PreviewShown());
    // Room for the file list beside and above the additions.
    if (extended_ && dialogMode_ != dmNone)
        resize(size().expandedTo(QSize(PreviewShown() ? 900 : 620, PropertiesShown() ? 620 : 480)));
    // Room for the file list's columns read whole.
    resize(size().expandedTo(QSize(760, 460)));
    // The view button is reset to preview_ at each run rather than keeping its last state.
    ViewBtn->setChecked(preview_);
    PropGroup->setTitle(QStringLiteral(" ") + MapMessage(45) + QStringLiteral(": "));

    const bool accepted = exec() == QDialog::Accepted;
    // The preview map and picture are released before the result is read, so nothing stays loaded
    // between runs.
    ClosePreview();
    PictureHolder = QImage();
    if (!accepted)
        return false;
    // Gives an empty name when nothing is selected.
    fileName_ = selectedFiles().value(0);
    // What is opened is decided by the name accepted, not by the last file
    // the cursor rested on.
    if (mapView_ && ClassifyMapFile(fileName_).kind == TMapFileKind::Map)
        mapView_->SetMapFileName(fileName_);
    return true;
}

void TOpenMapDialog::done(int result)
{
    QToolTip::hideText();
    // The name completion's list would stay on screen, holding the mouse.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit->completer() && edit->completer()->popup())
            edit->completer()->popup()->hide();
    QFileDialog::done(result);
}

void TOpenMapDialog::SelectionChange(const QString& fileName)
{
    // The wait cursor and muted messages cover classification, picture loading and the facts that
    // follow.
    BusyCursor busy;
    MessagesOff off;
    current_ = fileName;
    PreviewView->LogAccess(true, false);
    selection_ = ClassifyMapFile(fileName);
    // With dmNone the kind is still recorded for SelectionKind and PreviewPossible, but nothing is
    // shown.
    if (dialogMode_ == dmNone)
        return;
    switch (selection_.kind) {
    case TMapFileKind::Map:
        // A map needs no picture; its preview is opened later, in UpdateFileInfo.
        PictureHolder = QImage();
        break;
    case TMapFileKind::Image:
        // The picture is read only when the view button is on, the file is previewable and the
        // mode shows a preview; in every other case it is dropped.
        if (ViewBtn->isChecked() && selection_.previewPossible && PreviewShown())
            LoadPicture();
        else
            PictureHolder = QImage();
        ClosePreview();
        PaintBox->update();
        break;
    case TMapFileKind::None:
        PictureHolder = QImage();
        ClosePreview();
        PaintBox->update();
        break;
    }
    UpdateFileInfo(selection_.code);
}

void TOpenMapDialog::LoadPicture()
{
    // The image is reset so a failed load never leaves the previous file's picture, and the box
    // then shows "(No image)".
    if (!PictureHolder.load(current_))
        PictureHolder = QImage();
    PaintBox->update();
}

void TOpenMapDialog::OpenPreview(const QString& fileName)
{
    PreviewView->SetMapFileName(fileName);
    // A preview shows the whole map: a map larger than the panel opens at
    // the scale that fits it.
    const QRect picture = PreviewView->GetPictureRect();
    const QSize room = PicturePanel->contentsRect().size();
    if (picture.isEmpty() || room.isEmpty() || (picture.width() <= room.width() && picture.height() <= room.height()))
        return;
    // Example: a 1000 x 500 picture in a 250 x 250 panel gives factor max(4, 2) = 4, so scale
    // 10000 becomes ceil(10000 * 4 * 1.05) = 42000; the 5% leaves a margin, and the view then
    // scrolls to the top left.
    const double factor = std::max(double(picture.width()) / room.width(), double(picture.height()) / room.height());
    PreviewView->SetViewScale(int(std::ceil(PreviewView->ViewScale() * factor * 1.05)));
    PreviewView->SetMapLeft(0);
    PreviewView->SetMapTop(0);
}

void TOpenMapDialog::ClosePreview()
{
    // Only an open map is closed; the empty name is how the dialog closes it.
    if (PreviewView->GetMapHandle())
        PreviewView->SetMapFileName(QString());
}

void TOpenMapDialog::UpdateFileInfo(int code)
{
    // Code 0, as from ViewBtnClick, skips reading the facts and only updates which widgets show.
    // In property modes ShowMapFacts also opens the preview; dmViewOnly opens it directly.
    if (code != 0 && PropertiesShown()) {
        if (selection_.kind == TMapFileKind::Image)
            ShowImageFacts(code);
        else if (selection_.kind == TMapFileKind::Map)
            ShowMapFacts(code);
    } else if (code != 0 && dialogMode_ == dmViewOnly && selection_.kind == TMapFileKind::Map) {
        OpenPreview(current_);
    }
    const bool map = selection_.kind == TMapFileKind::Map;
    const bool image = selection_.kind == TMapFileKind::Image;
    MapPage->setVisible(map);
    ImagePage->setVisible(image);
    // Zoom works only on maps, so the buttons follow the kind.
    for (QToolButton* b : {ZoomBtn, ZoomINBtn, ZoomOUTBtn})
        b->setEnabled(map);
    // Each preview widget shows only for its kind and only while the view button is on.
    PaintBox->setVisible(image && ViewBtn->isChecked());
    const bool showMap = map && ViewBtn->isChecked();
    PreviewView->setVisible(showMap);
    PreviewView->SetMapView(showMap);
}

void TOpenMapDialog::ShowMapFacts(int code)
{
    // The file's size in bytes.
    MapSize->setText(QString::number(QFileInfo(current_).size()));
    // The map is opened first because every fact below is read from PreviewView's open map.
    OpenPreview(current_);
    switch (code) {
    case MAPFILE_MAP:
    case MAPFILE_SITE: {
        MapName->setText(PreviewView->MapName());
        const int type = PreviewView->MapType();
        // A SITE file gets message 35 whatever its type; other files get a name only for types 0
        // ... 8.
        if (code == MAPFILE_SITE)
            MapType->setText(MapMessage(35));
        else if (type >= 0 && type < 9)
            MapType->setText(Text(kTypeNames[type][0], kTypeNames[type][1]));
        MapDataType->setText(MapMessage(33) + QStringLiteral(", ") + MapMessage(34));
        MapSheets->setText(QString::number(PreviewView->MapLists()->Count()));
        MapPalette->clear();
        break;
    }
    case MAPFILE_RSW:
    case MAPFILE_RST: {
        MapName->clear();
        MapType->clear();
        MapDataType->setText(MapMessage(36));
        MapSheets->clear();
        const HMAP document = PreviewView->GetMapHandle();
        const int rasters = PreviewView->MapRsts()->Count();
        // The colour count is read with the raster count as the second argument, and is 0 when no
        // map handle is open.
        MapPalette->setText(QString::number(document ? mapGetRstColorCount(document, rasters) : 0));
        break;
    }
    default: {  // matrices
        MapName->clear();
        MapType->clear();
        MapPalette->clear();
        MapSheets->clear();
        // MTW shows message 38, MTL 39 and the remaining code, MTQ, 40.
        MapDataType->setText(MapMessage(code == MAPFILE_MTW ? 38 : code == MAPFILE_MTL ? 39 : 40));
        break;
    }
    }
    // The scale shows as "1 : n" with n read from the open map.
    MapScale->setText(QStringLiteral("1 : ") + QString::number(PreviewView->MapScale()));
}

void TOpenMapDialog::ShowImageFacts(int code)
{
    const PictureInfo info = LoadPictureInformation(code, current_);
    ImageSize->setText(QString::number(info.FileSize));
    ImageHeight->setText(QString::number(info.Height));
    ImageWidth->setText(QString::number(info.Width));
    ImageBits->setText(QString::number(info.BitPerPixel));
    const QString compression = CompressionName(info);
    // An empty compression name shows as a fixed sentence instead of an empty value.
    ImageCompression->setText(compression.isEmpty()
                                  ? Text("Метод сжатия не применялся", "Compress method was not used")
                                  : MapMessage(50) + QStringLiteral(" : ") + compression);
}

void TOpenMapDialog::ViewBtnClick()
{
    // SelectionChange skips loading while the button is off, so turning it on loads the picture
    // now; turning it off keeps the picture but hides the box.
    if (ViewBtn->isChecked() && selection_.kind == TMapFileKind::Image && selection_.previewPossible)
        LoadPicture();
    UpdateFileInfo(0);
}

void TOpenMapDialog::ZoomPreview(bool in)
{
    // Does nothing while the preview is hidden or its map view is off.
    if (PreviewView->isHidden() || !PreviewView->MapView())
        return;
    const int scale = PreviewView->ViewScale();
    // Zooming in halves the scale number and zooming out doubles it: 2000 becomes 1000 or 4000.
    const int wanted = in ? scale / 2 : scale * 2;
    // Below 1 : 1 there is nothing to zoom to.
    if (wanted >= 1)
        PreviewView->SetViewScale(wanted);
}

void TOpenMapDialog::PreviewMouseDown(Qt::MouseButton button, int x, int y)
{
    // Clicks act only while the zoom button is checked.
    if (!ZoomBtn->isChecked())
        return;
    const QSize area = PreviewView->viewport()->size();
    // The clicked point becomes the centre: a click at (300, 100) in a 400 x 300 viewport moves
    // the left edge by +100 and the top by -50. The left button then zooms in and the right button
    // out; other buttons only recentre.
    PreviewView->SetMapLeft(PreviewView->MapLeft() + x - area.width() / 2);
    PreviewView->SetMapTop(PreviewView->MapTop() + y - area.height() / 2);
    if (button == Qt::LeftButton)
        ZoomPreview(true);
    else if (button == Qt::RightButton)
        ZoomPreview(false);
}
