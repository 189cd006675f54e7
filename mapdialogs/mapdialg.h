// The open-map dialog: the toolkit's file dialog with, beside and below its
// own controls, what the file under the cursor is (map or picture facts)
// and a live preview of it.
#pragma once

#include "zuvedoza.h"

#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TMapView;

enum TMapOpenDlgMode : int { dmNone = 0, dmPropAndView = 1, dmPropOnly = 2, dmViewOnly = 3 };

// What a file is for the dialog.
struct TMapFileKind {
    enum Kind : int { Map = 0, Image = 1, None = 2 };
    Kind kind = None;
    int code = 0;                 // the library's file code, 0 for none
    bool previewPossible = false;  // a map or a picture Qt shows
};

// Classifies a file by its content with the library's messages off. Only
// regular files are read: a FIFO, a device, a socket or a folder is no kind
// at once, and so is a name code page 1251 cannot hold.
TMapFileKind ClassifyMapFile(const QString& fileName);

// The default filter of the language, in the form "description|patterns|...".
QString DefaultMapFilter(int language);
// Such a filter as the file dialog's name filters: "description (*.a *.b)".
// Patterns are separated by ';' (or ',').
QStringList NameFiltersOf(const QString& filter);

// The facts of a picture file through the picture library (loaded for the
// call; a missing library or function is reported to the user). The record
// is zeroed when nothing could be read.
PictureInfo LoadPictureInformation(int code, const QString& fileName);
// The compression name of the record: at most its 16 bytes.
QString CompressionName(const PictureInfo& info);

// Draws the held picture: at natural size when it fits, else scaled down
// keeping its proportions, centred; "(Нет изображения)" without one.
class TPictureBox : public QWidget {
    Q_OBJECT
public:
    TPictureBox(const QImage* picture, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* picture_;
};

class TOpenMapDialog : public QFileDialog {
    Q_OBJECT
public:
    // May raise EZuvEdozasVersion (the preview view checks the library).
    explicit TOpenMapDialog(QWidget* parent = nullptr);
    ~TOpenMapDialog() override;

    // Runs the dialog; true when the user chose a file. A map chosen with OK
    // is opened in MapView when one is set.
    bool Execute();

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName);

    TMapView* MapView() const;
    void SetMapView(TMapView* view);
    // Initial state of the preview button at each Execute.
    bool Preview() const { return preview_; }
    void SetPreview(bool value) { preview_ = value; }
    // "description|patterns|description|patterns..."
    const QString& Filter() const { return filter_; }
    void SetFilter(const QString& filter);
    TMapOpenDlgMode DialogMode() const { return dialogMode_; }
    void SetDialogMode(TMapOpenDlgMode mode) { dialogMode_ = mode; }

    int SelectionKind() const { return selection_.kind; }
    bool PreviewPossible() const { return selection_.previewPossible; }

    // The user moved to another file: classify it and show what it is.
    void SelectionChange(const QString& fileName);

    // Components, named as on the dialog.
    QWidget* PropPanel;
    QGroupBox* PropGroup;
    QWidget* ImagePage;
    QWidget* MapPage;
    QWidget* PreviewPanel;
    QWidget* MapPanel;
    QWidget* PicturePanel;
    TMapView* PreviewView;  // the dialog's own map view ("MapView" on the form)
    TPictureBox* PaintBox;
    QToolButton* ViewBtn;
    QToolButton* ZoomBtn;
    QToolButton* ZoomINBtn;
    QToolButton* ZoomOUTBtn;
    QImage PictureHolder;

    // Rows of the image page.
    QLineEdit* ImageSize;
    QLineEdit* ImageHeight;
    QLineEdit* ImageWidth;
    QLineEdit* ImageBits;
    QLabel* ImageCompression;
    // Rows of the map page.
    QLineEdit* MapName;
    QLineEdit* MapType;
    QLineEdit* MapDataType;
    QLineEdit* MapScale;
    QLineEdit* MapSheets;
    QLineEdit* MapPalette;
    QLineEdit* MapSize;

protected:
    void done(int result) override;

private:
    void BuildPanels();
    void WidenColumns();
    void PlacePanels();
    void UpdateFileInfo(int code);
    void ShowMapFacts(int code);
    void ShowImageFacts(int code);
    void OpenPreview(const QString& fileName);
    void ClosePreview();
    void LoadPicture();
    void ViewBtnClick();
    void ZoomPreview(bool in);
    void PreviewMouseDown(Qt::MouseButton button, int x, int y);
    bool PropertiesShown() const { return dialogMode_ == dmPropAndView || dialogMode_ == dmPropOnly; }
    bool PreviewShown() const { return dialogMode_ == dmPropAndView || dialogMode_ == dmViewOnly; }

    QString fileName_;
    QString current_;  // the file under the cursor
    QPointer<TMapView> mapView_;
    bool preview_ = true;
    QString filter_;
    TMapOpenDlgMode dialogMode_ = dmNone;
    TMapFileKind selection_;
    bool extended_ = false;  // the panels found their place beside the controls
};
