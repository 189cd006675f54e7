#include "Unit3.h"

#include "errorreport.h"
#include "forms.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "newmap.h"
#include "paths.h"
#include "rtl.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

using newmap::AddLabelledEdit;
using newmap::AddUnlabelledEdit;

TForm3::TForm3(TMapView* view, QWidget* parent) : QWidget(parent), MapView1(view)
{
    setWindowTitle(QStringLiteral("Карта"));
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    Edit1 = AddLabelledEdit(this, grid, QStringLiteral("Файл карты"), QStringLiteral("new1.sit"));
    PathEdit = newmap::AddPathEdit(this, grid, Edit1);
    Edit2 = AddLabelledEdit(this, grid, QStringLiteral("Имя карты"), QStringLiteral("Пролив Босфор Восточный"));
    Edit3 = AddLabelledEdit(this, grid, QStringLiteral("Масштаб"), QStringLiteral("2000"));
    Edit4 = AddLabelledEdit(this, grid, QStringLiteral("главная параллель"), QStringLiteral("0"));
    const int row = grid->rowCount();
    Edit5 = AddUnlabelledEdit(this, grid, row, 1, QStringLiteral("Нижняя граница (не используется)"),
                              QStringLiteral("0"));
    Edit6 = AddUnlabelledEdit(this, grid, row, 2, QStringLiteral("Верхняя граница (не используется)"),
                              QStringLiteral("1000"));
    Edit7 = AddUnlabelledEdit(this, grid, row + 1, 1, QStringLiteral("Файл классификатора"),
                              QStringLiteral("plan501.rsc"));

    Button1 = new QPushButton(QStringLiteral("Построить"), this);
    grid->addWidget(Button1, row + 2, 1, 1, 2);
    connect(Button1, &QPushButton::clicked, this, rtl::Guarded([this] { Button1Click(); }));

    resize(360, sizeHint().height());
    rtl::CentreOnScreen(this);
}

MAPSITEREC TForm3::SiteRecord() const
{
    MAPSITEREC r{};
    newmap::CopyText(r.Name, sizeof r.Name, Edit2->text(), QStringLiteral("Имя карты"));
    r.Zone = 0;
    r.Kind = 1;
    r.Scale = rtl::StrToInt(Edit3->text().toStdString());
    const int parallel = rtl::StrToInt(Edit4->text().toStdString());
    for (double& p : r.MainParallel)
        p = parallel;
    return r;
}

void TForm3::Button1Click()
{
    const QString mapName = rtl::UserFilePath(Edit1->text());
    const MAPSITEREC record = SiteRecord();
    const QString rscName = rtl::ShippedFilePath(Edit7->text(), rtl::Shipped::Data);
    if (!newmap::CreateAndOpen(MapView1, mapName, rscName,
                               [&] { return MapView1->CreateSite(mapName, rscName, record); }))
        return;
    mapmessages::Capture said;
    if (MapView1->MapSites()->Items(0)->SetBorder(kBorder, PP_PLANE) == 0)
        rtl::ErrorReport::Instance().Show(
            said.Report(QStringLiteral("Карта %1 создана и открыта, но её граница не установлена").arg(mapName)));
    close();
}
