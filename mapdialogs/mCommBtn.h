// An edit box with a small button embedded at its right edge, the base of
// the classifier code editor.
#pragma once

#include <QBitmap>
#include <QKeyCombination>
#include <QLineEdit>
#include <QToolButton>

class TMapCustomComboEdit;

// The ellipsis glyph: a monochrome bitmap 4 pixels high and (button width
// - 6) wide (at least 1) with three 2 x 2 dots centred; the gap between the
// dots is (glyph width - 6) / 2, kept within 1 ... 3 pixels.
QBitmap EllipsisGlyph(int buttonWidth);

// The button of the box: a normal button face with the glyph, and a line
// down its left edge with a highlight line one pixel inside it that set it
// off from the text.
class TMapEditButton : public QToolButton {
    Q_OBJECT
public:
    explicit TMapEditButton(TMapCustomComboEdit* edit);

    // Set bits are drawn in the button's text colour. A null bitmap means
    // the ellipsis, redrawn for the button's width.
    const QBitmap& Glyph() const { return glyph_; }
    void SetGlyph(const QBitmap& glyph);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TMapCustomComboEdit* edit_;
    QBitmap glyph_;
};

class TMapCustomComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMapCustomComboEdit(QWidget* parent = nullptr);

    TMapEditButton* Button() const { return button_; }
    // 0 hides the button; the text never runs under it.
    int ButtonWidth() const { return buttonWidth_; }
    void SetButtonWidth(int width);

    // The key that presses the button (Alt+Down); swallowed when it does.
    QKeyCombination ClickKey() const { return clickKey_; }
    void SetClickKey(QKeyCombination key) { clickKey_ = key; }

    // Typing, paste and cut are taken only with DirectInput and without
    // ReadOnly; the button acts only without ReadOnly.
    bool DirectInput() const { return directInput_; }
    void SetDirectInput(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);

    // What a click on the button does: fires OnButtonClick.
    virtual void ButtonClick();

signals:
    void OnButtonClick(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceButton();
    void ApplyInputMode();

    TMapEditButton* button_;
    int buttonWidth_ = 21;
    QKeyCombination clickKey_{Qt::ALT | Qt::Key_Down};
    bool directInput_ = true;
    bool readOnly_ = false;
};
