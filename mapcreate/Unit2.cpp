#include "Unit2.h"

#include "forms.h"

TForm2::TForm2(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Размеры плана"));
    resize(320, 330);
    rtl::CentreOnScreen(this);
}
