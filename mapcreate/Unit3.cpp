#include "Unit3.h"

#include "forms.h"

TForm3::TForm3(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Карта"));
    resize(320, 260);
    rtl::CentreOnScreen(this);
}
