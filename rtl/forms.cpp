#include "forms.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace rtl {

void CentreOnScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void ShowModeless(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace rtl
