/*
 * Line edit with a tool button on its right edge that starts the box's choice. TMapCustomComboEdit
 * places the button inside its frame, reserves text margin for it, and sends clicks and a
 * configured key to ButtonClick unless read-only. TMapEditButton draws the style's button without
 * icon or text and paints its glyph, an ellipsis from EllipsisGlyph when none is set.
 */
#include "mCommBtn.h"

#include "maptexts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

QBitmap EllipsisGlyph(int buttonWidth)
{
    const int width = std::max(buttonWidth - 6, 1);
    QImage image(width, 4, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    // Three 2x2 dots on rows 1 and 2, gaps of 1 to 3 pixels, centred: a 20-pixel button gives
    // width 14, gap 3, left 1, and dots at x 1-2, 6-7 and 11-12.
    const int gap = std::clamp((width - 6) / 2, 1, 3);
    const int left = (width - (6 + 2 * gap)) / 2;
    for (int dot = 0; dot < 3; ++dot)
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 1; dy < 3; ++dy) {
                const int x = left + dot * (2 + gap) + dx;
                if (x >= 0 && x < width)
                    image.setPixel(x, dy, 1);
            }
    return QBitmap::fromImage(image, Qt::MonoOnly);
}

TMapEditButton::TMapEditButton(TMapCustomComboEdit* edit) : QToolButton(edit), edit_(edit)
{
    // The button never takes focus, so mousePressEvent hands it to the box instead.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(MapMessage(24));
}

void TMapEditButton::SetGlyph(const QBitmap& glyph)
{
    glyph_ = glyph;
    update();
}

void TMapEditButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QBitmap glyph = glyph_.isNull() ? EllipsisGlyph(width()) : glyph_;
    const int shift = isDown() ? 1 : 0;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setBackgroundMode(Qt::TransparentMode);
    // The bitmap's set bits are drawn in the pen colour, unset bits stay transparent; the glyph
    // shifts one pixel right and down while pressed.
    painter.drawPixmap((width() - glyph.width()) / 2 + shift, (height() - glyph.height()) / 2 + shift, glyph);

    painter.setPen(palette().color(QPalette::Button));
    // Two vertical lines at the left edge separate the button from the text.
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(1, 0, 1, height() - 1);
}

void TMapEditButton::mousePressEvent(QMouseEvent* event)
{
    // The box takes the focus first, as a click into it would.
    if ((edit_->focusPolicy() & Qt::ClickFocus) && edit_->isEnabled() && !edit_->hasFocus())
        edit_->setFocus(Qt::MouseFocusReason);
    QToolButton::mousePressEvent(event);
}

TMapCustomComboEdit::TMapCustomComboEdit(QWidget* parent) : QLineEdit(parent), button_(new TMapEditButton(this))
{
    connect(button_, &QToolButton::clicked, this, [this] {
        // Only readOnly_ blocks the button; direct input off only makes the text non-editable.
        if (!readOnly_)
            ButtonClick();
    });
    PlaceButton();
}

void TMapCustomComboEdit::SetButtonWidth(int width)
{
    buttonWidth_ = std::max(width, 0);
    PlaceButton();
}

void TMapCustomComboEdit::SetDirectInput(bool value)
{
    directInput_ = value;
    ApplyInputMode();
}

void TMapCustomComboEdit::SetReadOnly(bool value)
{
    readOnly_ = value;
    ApplyInputMode();
}

void TMapCustomComboEdit::ApplyInputMode()
{
    // Text is editable only with direct input on and the box not read-only.
    QLineEdit::setReadOnly(readOnly_ || !directInput_);
}

void TMapCustomComboEdit::ButtonClick()
{
    emit OnButtonClick(this);
}

void TMapCustomComboEdit::keyPressEvent(QKeyEvent* event)
{
    // With the button hidden (width 0) the key goes to the editor; click() still passes the
    // read-only check.
    if (buttonWidth_ > 0 && event->keyCombination() == clickKey_) {
        button_->click();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TMapCustomComboEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TMapCustomComboEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        PlaceButton();
}

void TMapCustomComboEdit::PlaceButton()
{
    const int inset = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    setMinimumHeight(fontMetrics().height() + (hasFrame() ? 4 : 0) + 1);
    button_->setVisible(buttonWidth_ > 0);
    // The button fills the height inside the frame at the right, and the text margin reserves its
    // width plus 2 pixels.
    button_->setGeometry(width() - inset - buttonWidth_, inset, buttonWidth_, height() - 2 * inset);
    setTextMargins(0, 0, buttonWidth_ > 0 ? buttonWidth_ + 2 : 0, 0);
}
