#include "Unit1.h"

#include "errorreport.h"
#include "forms.h"

#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Лотвел"));
    resize(696, 480);

    // The map area; the map view takes this place.
    auto* mapArea = new QWidget(this);
    mapArea->setAutoFillBackground(true);
    QPalette palette = mapArea->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    mapArea->setPalette(palette);
    setCentralWidget(mapArea);

    StatusPanel1 = new QLabel(this);
    StatusPanel1->setFixedWidth(250);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setFixedWidth(50);
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2);

    auto show = [this](QWidget* const& window) {
        return rtl::Guarded([&window] {
            if (window)
                rtl::ShowModeless(window);
        });
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    N2 = file->addAction(QStringLiteral("Создать план..."));
    connect(N2, &QAction::triggered, this, show(form2_));
    N5 = file->addAction(QStringLiteral("Открыть файл..."));
    N5->setEnabled(false);  // opens maps once the map view is in place
    C1 = file->addAction(QStringLiteral("Cоздать карту..."));  // begins with a Latin C
    connect(C1, &QAction::triggered, this, show(form3_));

    QMenu* modes = menuBar()->addMenu(QStringLiteral("Режимы"));
    N4 = modes->addAction(QStringLiteral("Масштабирование"));
    N4->setCheckable(true);
    N8 = modes->addAction(QStringLiteral("Слои..."));
    N8->setEnabled(false);  // needs the map view
    N9 = modes->addAction(QStringLiteral("Инфо объекта..."));
    N9->setCheckable(true);

    QMenu* survey = menuBar()->addMenu(QStringLiteral("Лотвел"));
    N7 = survey->addAction(QStringLiteral("Начало..."));
    connect(N7, &QAction::triggered, this, show(form4_));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    N11 = help->addAction(QStringLiteral("О программе"));
    N11->setShortcut(Qt::Key_F1);
    N11->setShortcutContext(Qt::ApplicationShortcut);
    connect(N11, &QAction::triggered, this, show(form5_));

    rtl::CentreOnScreen(this);
}

void TForm1::SetWindows(QWidget* form2, QWidget* form3, QWidget* form4, QWidget* form5)
{
    form2_ = form2;
    form3_ = form3;
    form4_ = form4;
    form5_ = form5;
}
