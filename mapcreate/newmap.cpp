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
#include <cstring>

namespace newmap {

namespace {

void Tell(const QString& text) { rtl::ErrorReport::Instance().Show(text); }

bool SamePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

void CopyText(char* field, std::size_t size, const QString& text, const QString& fieldName)
{
    std::string bytes;
    try {
        bytes = cp1251::FromUtf8(text.toStdString());
    } catch (const cp1251::EncodeError& e) {
        throw rtl::Exception((fieldName + QStringLiteral(": ")).toStdString() + e.what());
    }
    std::memset(field, 0, size);
    std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
}

bool CreateAndOpen(TMapView* view, const QString& mapName, const QString& rscName, const std::function<int()>& create)
{
    const QFileInfo map(mapName);
    if (map.isDir()) {
        Tell(QStringLiteral("Не задано имя файла карты."));
        return false;
    }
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
    if (!SamePath(view->MapFileName(), mapName)) {
        Tell(said.Report(QStringLiteral("Карта %1 создана, но не открывается").arg(mapName)));
        return false;
    }
    view->SetMapView(true);
    return true;
}

QLineEdit* AddLabelledEdit(QWidget* form, QGridLayout* grid, const QString& label, const QString& text)
{
    const int row = grid->rowCount();
    auto* l = new QLabel(label, form);
    auto* e = new QLineEdit(text, form);
    l->setBuddy(e);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1, 1, 2);
    return e;
}

QLineEdit* AddUnlabelledEdit(QWidget* form, QGridLayout* grid, int row, int column, const QString& accessibleName,
                             const QString& text)
{
    auto* e = new QLineEdit(text, form);
    e->setAccessibleName(accessibleName);
    e->setToolTip(accessibleName);
    grid->addWidget(e, row, column);
    return e;
}

QLineEdit* AddPathEdit(QWidget* form, QGridLayout* grid, QLineEdit* fileNameEdit)
{
    QLineEdit* path = AddLabelledEdit(form, grid, QStringLiteral("Будет записан"), QString());
    path->setReadOnly(true);
    path->setFocusPolicy(Qt::ClickFocus);
    auto show = [path, fileNameEdit] {
        path->setText(rtl::UserFilePath(fileNameEdit->text()));
        path->setCursorPosition(0);
    };
    QObject::connect(fileNameEdit, &QLineEdit::textChanged, path, show);
    show();
    return path;
}

}  // namespace newmap
