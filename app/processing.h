// The main window's «Обработка»: the survey's soundings made into its
// product on the map the window shows, by the steps lotvel-map runs
// (processing/). «Приливы...» reduces the depths to a datum by water levels
// from a file or typed; «Сравнение на пересечениях...» compares the depths
// where runs cross against an S-44 order and marks the crossings on the
// map; «Поверхность и изобаты...» grids the soundings into a GeoTIFF and
// draws isobaths into the map. Each dialog says what its step did; running
// it again with other values replaces what it made.
#pragma once

#include <QDialog>
#include <QObject>
#include <QStringList>

#include <functional>

#include "zuvedoza.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TMapView;

// The map a dialog works on (0 when none is open) and what is told once
// the step wrote into it (the view repaints).
struct TProcessingTarget {
    std::function<HMAP()> map;
    std::function<QString()> mapFile;
    std::function<void()> changed;
};

// What the dialogs share: the step's button, «Закрыть», and what the step
// did, or why it did nothing.
class TProcessingDialog : public QDialog {
public:
    QPushButton* RunButton;
    QPushButton* CloseButton;
    QPlainTextEdit* ResultText;

protected:
    TProcessingDialog(const QString& title, const QString& run, TProcessingTarget target, QWidget* parent);
    // Adds a row: the label and the field (a control, or a control with its
    // buttons); the label is the control's accessible name.
    void Row(const QString& label, QWidget* field, QWidget* control = nullptr);
    // A line edit with an «Обзор...» button beside it, as one field.
    QWidget* WithBrowse(QLineEdit*& edit, QPushButton*& browse);
    // Runs the step with the map open: its report, or why not.
    virtual QString Run(HMAP map) = 0;

    class QFormLayout* form_;
    TProcessingTarget target_;

private:
    void RunClick();
};

class TTideDialog : public TProcessingDialog {
public:
    TTideDialog(TProcessingTarget target, QWidget* parent = nullptr);
    QLineEdit* FileEdit;        // «Файл уровней»
    QPushButton* BrowseButton;  // «Обзор...»
    QPlainTextEdit* LevelsText; // «Уровни»: the levels used, typed or from the file
    QComboBox* DatumBox;        // «Нуль глубин»
    // Reads a levels file into the levels box; false with the reason shown.
    bool LoadFile(const QString& fileName);

protected:
    QString Run(HMAP map) override;
};

class TCrosscheckDialog : public TProcessingDialog {
public:
    TCrosscheckDialog(TProcessingTarget target, QWidget* parent = nullptr);
    QComboBox* OrderBox;       // «Разряд съёмки (S-44)»
    QLineEdit* ReportEdit;     // «Отчёт CSV»: empty for none
    QPushButton* BrowseButton;

protected:
    QString Run(HMAP map) override;
};

class TSurfaceDialog : public TProcessingDialog {
public:
    TSurfaceDialog(TProcessingTarget target, QWidget* parent = nullptr);
    QLineEdit* CellEdit;        // «Ячейка, м»
    QComboBox* MethodBox;       // «Способ»
    QLineEdit* FileEdit;        // «Файл GeoTIFF»: empty for none
    QPushButton* BrowseButton;
    QCheckBox* IsobathsBox;     // «Нанести изобаты»
    QLineEdit* IntervalEdit;    // «Изобаты через, м»

protected:
    QString Run(HMAP map) override;
    void showEvent(QShowEvent* event) override;
};

// The menu's items, enabled while the view shows a map.
class TProcessing : public QObject {
public:
    TProcessing(TMapView& view, QMenu& menu, QWidget* parent);
    QAction* Tide1;        // «Приливы...»
    QAction* Crosscheck1;  // «Сравнение на пересечениях...»
    QAction* Surface1;     // «Поверхность и изобаты...»

private:
    TProcessingTarget Target();
    TMapView& view_;
    QWidget* parent_;
};

// What a plan sheet of the map says in its margin: the datum of the depths
// and the crossline summary.
QStringList ProcessingNotes(HMAP map);
