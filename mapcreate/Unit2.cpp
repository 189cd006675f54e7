/*
 * Builds the plan-dimensions form and creates the plan map from it. The constructor stacks
 * labelled boxes row by row, with the path box under the file name kept in step with it. Pressing
 * «Создать» calls Button1Click, which turns the boxes into a MAPPLANREC through PlanRecord and
 * hands it to the view's CreatePlane through newmap::CreateAndOpen. PlanRecord reads the boxes in
 * the record's order, so the first bad box throws and no later box is read.
 */
#include "Unit2.h"

#include "errorreport.h"
#include "forms.h"
#include "mapcmp.h"
#include "newmap.h"
#include "paths.h"
#include "rtl.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using newmap::AddLabelledEdit;

TForm2::TForm2(TMapView* view, QWidget* parent) : QWidget(parent), MapView1(view)
{
    setWindowTitle(QStringLiteral("Размеры плана"));
    auto* grid = new QGridLayout(this);
    // Columns 1 and 2 stretch alike: every box spans both, and the two buttons take one each, so
    // the buttons share the width evenly.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    Edit1 = AddLabelledEdit(this, grid, QStringLiteral("Имя файла"), QStringLiteral("new.map"));
    PathEdit = newmap::AddPathEdit(this, grid, Edit1);
    Edit2 = AddLabelledEdit(this, grid, QStringLiteral("Заголовок"), QStringLiteral("Залив петра Великого"));
    Edit3 = AddLabelledEdit(this, grid, QStringLiteral("Масштаб"), QStringLiteral("2000"));
    Edit4 = AddLabelledEdit(this, grid, QStringLiteral("Номенклатура"), QStringLiteral("2-07-35"));
    Edit5 = AddLabelledEdit(this, grid, QStringLiteral("Имя листа"), QStringLiteral("б.Патрокл"));
    Edit6 = AddLabelledEdit(this, grid, QStringLiteral("Имя файда заголовка"), QStringLiteral("2-07-35       "));
    Edit7 = AddLabelledEdit(this, grid, QStringLiteral("Нижняя граница листа"), QStringLiteral("0"),
                            QStringLiteral("X и Y юго-западного угла листа, метры"));
    Edit8 = AddLabelledEdit(this, grid, QStringLiteral("Верхняя граница листа"), QStringLiteral("1000"),
                            QStringLiteral("X и Y северо-восточного угла листа, метры"));
    Edit9 = AddLabelledEdit(this, grid, QStringLiteral("Файл классификатора"), QStringLiteral("plan501.rsc"));

    Button1 = new QPushButton(QStringLiteral("Создать"), this);
    CancelButton = newmap::AddButtons(this, grid, Button1);
    connect(Button1, &QPushButton::clicked, this, rtl::Guarded([this] { Button1Click(); }));

    // Width is fixed at 360; the height comes from the layout's size hint, so every row fits.
    resize(360, sizeHint().height());
    rtl::CentreOnScreen(this);
}

MAPPLANREC TForm2::PlanRecord() const
{
    MAPPLANREC r{};
    newmap::CopyText(r.Name, sizeof r.Name, Edit2->text(), QStringLiteral("Заголовок"));
    // kScaleMust is only the wording of what the box must hold. This call accepts any integer; a
    // scale such as 0 is left for the library to refuse.
    r.Scale = rtl::FieldToInt(Edit3->text().toStdString(), "Масштаб", newmap::kScaleMust);
    newmap::CopyText(r.Sheet.Nomenclature, sizeof r.Sheet.Nomenclature, Edit4->text(),
                     QStringLiteral("Номенклатура"));
    newmap::CopyText(r.Sheet.ListName, sizeof r.Sheet.ListName, Edit5->text(), QStringLiteral("Имя листа"));
    newmap::CopyText(r.Sheet.FileName, sizeof r.Sheet.FileName, Edit6->text(),
                     QStringLiteral("Имя файла заголовка"));
    // South-west, north-west, north-east, south-east.
    const double lower = rtl::FieldToInt(Edit7->text().toStdString(), "Нижняя граница листа",
                                         "координата юго-западного угла листа по X и по Y в метрах");
    const double upper = rtl::FieldToInt(Edit8->text().toStdString(), "Верхняя граница листа",
                                         "координата северо-восточного угла листа по X и по Y в метрах");
    // One pair of boxes gives a square sheet, as in the default 0 and 1000: (0,0), (1000,0),
    // (1000,1000), (0,1000). Equal bounds give an empty sheet, which this code passes on to the
    // library.
    r.Sheet.Corner[0] = {lower, lower};
    r.Sheet.Corner[1] = {upper, lower};
    r.Sheet.Corner[2] = {upper, upper};
    r.Sheet.Corner[3] = {lower, upper};
    return r;
}

void TForm2::Button1Click()
{
    // Resolves the typed name the same way the path box does, so the file written is the one
    // shown.
    const QString mapName = rtl::UserFilePath(Edit1->text());
    // The record is read before CreateAndOpen runs, so a bad box throws before any file check and
    // nothing is created.
    const MAPPLANREC record = PlanRecord();
    const QString rscName = rtl::ShippedFilePath(Edit9->text(), rtl::Shipped::Data);
    // The lambda captures locals by reference; this is sound because CreateAndOpen calls it before
    // returning. The form closes only when the map is shown, so after a failure the user's entries
    // stay.
    if (newmap::CreateAndOpen(MapView1, mapName, rscName,
                              [&] { return MapView1->CreatePlane(mapName, rscName, record); }))
        close();
}
