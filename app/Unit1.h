// The main window: map area, status bar and main menu.
#pragma once

#include <QMainWindow>

class QAction;
class QLabel;

class TForm1 : public QMainWindow {
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The secondary windows the menu shows; they are created after this one.
    void SetWindows(QWidget* form2, QWidget* form3, QWidget* form4, QWidget* form5);

    QLabel* StatusPanel1;  // cursor position
    QLabel* StatusPanel2;  // scale
    QAction* N2;   // "Создать план..."
    QAction* N5;   // "Открыть файл..."
    QAction* C1;   // "Cоздать карту..."
    QAction* N4;   // "Масштабирование"
    QAction* N8;   // "Слои..."
    QAction* N9;   // "Инфо объекта..."
    QAction* N7;   // "Начало..."
    QAction* N11;  // "О программе"

private:
    QWidget* form2_ = nullptr;
    QWidget* form3_ = nullptr;
    QWidget* form4_ = nullptr;
    QWidget* form5_ = nullptr;
};
