/*
 * Helpers shared by the plan and user-map forms. CopyText puts text into a record's fixed char
 * field. CreateAndOpen checks the target and the classifier, runs the caller's create step, then
 * opens the new file in the view and checks that it really opened. The widget builders append rows
 * at the grid's current row count, so the order of calls sets the order of rows. TPathBox keeps
 * the whole path as its text but paints an elided copy.
 */
#include "newmap.h"

#include "cp1251.h"
#include "errorreport.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "paths.h"
#include "rtl.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cstring>

namespace newmap {

namespace {

void Tell(const QString& text) { rtl::ErrorReport::Instance().Show(text); }

bool SamePath(const QString& a, const QString& b)
{
    // cleanPath makes "a//b/./x.map" and "a/b/x.map" compare equal.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

void CopyText(char* field, std::size_t size, const QString& text, const QString& fieldName)
{
    std::string bytes;
    try {
        bytes = cp1251::FromUtf8(text.toStdString());
    } catch (const cp1251::EncodeError& e) {
        // The message is the field name, a colon, then the encoder's own words; for example, a
        // title holding an emoji is refused as "Заголовок: …".
        throw rtl::Exception((fieldName + QStringLiteral(": ")).toStdString() + e.what());
    }
    // The field is zeroed, then at most size-1 bytes are copied, so the last byte stays zero. For
    // example, forty one-byte letters in a 32-byte field keep 31 of them plus the zero.
    std::memset(field, 0, size);
    std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
}

bool CreateAndOpen(TMapView* view, const QString& mapName, const QString& rscName, const std::function<int()>& create)
{
    const QFileInfo map(mapName);
    // A path that names a folder means no file name was given.
    if (map.isDir()) {
        Tell(QStringLiteral("Не задано имя файла карты."));
        return false;
    }
    // Checked before create runs, so an existing file never reaches the library and stays byte for
    // byte.
    if (map.exists()) {
        Tell(QStringLiteral("Файл %1 уже существует. Существующая карта не перезаписывается: задайте другое имя.")
                 .arg(mapName));
        return false;
    }
    if (!QFileInfo(rscName).isFile() || !QFileInfo(rscName).isReadable()) {
        Tell(QStringLiteral("Классификатор %1 не найден или не читается.").arg(rscName));
        return false;
    }
    {
        mapmessages::Capture said;
        if (create() != 0) {
            Tell(said.Report(QStringLiteral("Карта %1 не создана").arg(mapName)));
            return false;
        }
    }
    mapmessages::Capture said;
    view->SetMapFileName(mapName);
    // Opening is judged by whether the view now holds this file's name, compared after cleanPath.
    if (!SamePath(view->MapFileName(), mapName)) {
        Tell(said.Report(QStringLiteral("Карта %1 создана, но не открывается").arg(mapName)));
        return false;
    }
    // The view is switched to showing the map only after the open is confirmed.
    view->SetMapView(true);
    return true;
}

QLineEdit* AddLabelledEdit(QWidget* form, QGridLayout* grid, const QString& label, const QString& text,
                           const QString& tip)
{
    // rowCount is the next free row, so each call appends one row below the last.
    const int row = grid->rowCount();
    auto* l = new QLabel(label, form);
    auto* e = new QLineEdit(text, form);
    l->setBuddy(e);
    if (!tip.isEmpty()) {
        l->setToolTip(tip);
        e->setToolTip(tip);
    }
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1, 1, 2);
    return e;
}

namespace {

// A read-only path that shows its beginning and end when it is too long for
// the box: the file name and the top folders stay in sight.
class TPathBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // The middle is elided to fit the text area: a long path keeps its first folders and the file
    // name around "…", and a short one comes back unchanged.
    QString Shown() const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextArea().width()); }

protected:
    // Paints the frame, then the elided Shown text in place of the line edit's own text. text()
    // keeps the whole path for the tooltip and for screen readers.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(TextArea(), Qt::AlignLeft | Qt::AlignVCenter, Shown());
    }

private:
    QRect TextArea() const
    {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        // The margins a line edit keeps around its text.
        return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).adjusted(2, 0, -2, 0);
    }
};

}  // namespace

QLineEdit* AddPathEdit(QWidget* form, QGridLayout* grid, QLineEdit* fileNameEdit)
{
    const int row = grid->rowCount();
    auto* label = new QLabel(QStringLiteral("Будет записан"), form);
    auto* path = new TPathBox(form);
    label->setBuddy(path);
    grid->addWidget(label, row, 0);
    grid->addWidget(path, row, 1, 1, 2);
    path->setReadOnly(true);
    // ClickFocus leaves the box out of the Tab order while still letting a click select from it.
    path->setFocusPolicy(Qt::ClickFocus);
    auto show = [path, fileNameEdit] {
        path->setText(rtl::UserFilePath(fileNameEdit->text()));
        path->setToolTip(path->text());
        path->setCursorPosition(0);
    };
    QObject::connect(fileNameEdit, &QLineEdit::textChanged, path, show);
    // Run once here, so the box shows the default name's path before anything is typed.
    show();
    return path;
}

QString ShownPath(const QLineEdit* pathEdit)
{
    const auto* box = dynamic_cast<const TPathBox*>(pathEdit);
    // A plain QLineEdit, which has no elided form, gives back its whole text.
    return box ? box->Shown() : pathEdit->text();
}

QPushButton* AddButtons(QWidget* form, QGridLayout* grid, QPushButton* action)
{
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), form);
    QObject::connect(cancel, &QPushButton::clicked, form, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    // WindowShortcut lets Escape close the form from whichever of its widgets has focus.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, form, &QWidget::close);
    // As the default button, the action button is the one Enter presses.
    action->setDefault(true);
    const int row = grid->rowCount();
    grid->addWidget(action, row, 1);
    grid->addWidget(cancel, row, 2);
    return cancel;
}

}  // namespace newmap
