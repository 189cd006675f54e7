/*
 * Builds the user-map form and creates a site map from it. SiteRecord fills a MAPSITEREC from the
 * name, scale and main-parallel boxes, plus two fixed fields. Button1Click then runs
 * newmap::CreateAndOpen with the view's CreateSite. Once the map is shown, it sets the fixed
 * kBorder on it in plane coordinates. Edit5 and Edit6 are shown but never read.
 */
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
    // The map's border is fixed (1000 m square); these two are shown only.
    const QString unused = QStringLiteral("Граница карты задаётся сама: квадрат 1000 м; это поле не читается");
    Edit5 = AddLabelledEdit(this, grid, QStringLiteral("Нижняя граница (не используется)"), QStringLiteral("0"),
                            unused);
    Edit6 = AddLabelledEdit(this, grid, QStringLiteral("Верхняя граница (не используется)"), QStringLiteral("1000"),
                            unused);
    Edit7 = AddLabelledEdit(this, grid, QStringLiteral("Файл классификатора"), QStringLiteral("plan501.rsc"));

    Button1 = new QPushButton(QStringLiteral("Построить"), this);
    CancelButton = newmap::AddButtons(this, grid, Button1);
    connect(Button1, &QPushButton::clicked, this, rtl::Guarded([this] { Button1Click(); }));

    resize(360, sizeHint().height());
    rtl::CentreOnScreen(this);
}

MAPSITEREC TForm3::SiteRecord() const
{
    MAPSITEREC r{};
    newmap::CopyText(r.Name, sizeof r.Name, Edit2->text(), QStringLiteral("Имя карты"));
    // Zone and Kind are fixed here, whatever the boxes hold.
    r.Zone = 0;
    r.Kind = 1;
    r.Scale = rtl::FieldToInt(Edit3->text().toStdString(), "Масштаб", newmap::kScaleMust);
    const int parallel = rtl::FieldToInt(Edit4->text().toStdString(), "Главная параллель", "широта в целых градусах");
    // The one parallel goes into every entry: 43 in the box gives 43.0 in each of the four.
    for (double& p : r.MainParallel)
        p = parallel;
    return r;
}

void TForm3::Button1Click()
{
    const QString mapName = rtl::UserFilePath(Edit1->text());
    const MAPSITEREC record = SiteRecord();
    const QString rscName = rtl::ShippedFilePath(Edit7->text(), rtl::Shipped::Data);
    // A failure has already been told by CreateAndOpen; returning keeps the form open.
    if (!newmap::CreateAndOpen(MapView1, mapName, rscName,
                               [&] { return MapView1->CreateSite(mapName, rscName, record); }))
        return;
    // Started just before SetBorder so that the report carries what the library says while the
    // border is set.
    mapmessages::Capture said;
    // The map just opened is taken as the view's first site. A result of 0 counts as a refused
    // border.
    if (MapView1->MapSites()->Items(0)->SetBorder(kBorder, PP_PLANE) == 0)
        rtl::ErrorReport::Instance().Show(
            said.Report(QStringLiteral("Карта %1 создана и открыта, но её граница не установлена").arg(mapName)));
    // The form closes even when the border is refused: the map file already exists, so a second
    // press would only be turned away as an existing file.
    close();
}
