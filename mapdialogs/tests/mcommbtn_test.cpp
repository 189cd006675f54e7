// The edit box with its embedded button.
#include "mCommBtn.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Columns of the glyph that hold a dot.
QString DotColumns(const QBitmap& glyph)
{
    const QImage image = glyph.toImage().convertToFormat(QImage::Format_Mono);
    QString columns;
    for (int x = 0; x < image.width(); ++x)
        columns += image.pixelIndex(x, 1) == image.pixelIndex(x, 2) && QColor(image.pixel(x, 1)) == Qt::black ? 'o' : '.';
    return columns;
}

}  // namespace

TEST(MapEditButton, EllipsisGlyphIsThreeDotsCentred)
{
    struct Case {
        int buttonWidth;
        QString columns;
    };
    const Case cases[] = {
        {21, ".oo...oo...oo.."},  // gap 3 at most, centred in 15
        {16, "oo..oo..oo"},       // gap (10 - 6) / 2 = 2
        {14, "oo.oo.oo"},         // gap 1 at least
        {6, "o"},                 // at least one pixel wide
    };
    for (const Case& c : cases) {
        const QBitmap glyph = EllipsisGlyph(c.buttonWidth);
        EXPECT_EQ(glyph.height(), 4);
        EXPECT_EQ(DotColumns(glyph).toStdString(), c.columns.toStdString()) << c.buttonWidth;
        const QImage image = glyph.toImage();
        for (int x = 0; x < image.width(); ++x) {
            EXPECT_NE(QColor(image.pixel(x, 0)), Qt::black);
            EXPECT_NE(QColor(image.pixel(x, 3)), Qt::black);
        }
    }
}

TEST(MapCustomComboEdit, ButtonAndClickKeyPressTheButtonUnlessReadOnly)
{
    TMapCustomComboEdit edit;
    edit.resize(130, 24);
    edit.setText(QStringLiteral("12120000"));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.clearFocus();
    QSignalSpy clicks(&edit, &TMapCustomComboEdit::OnButtonClick);

    // The button sits at the right edge and the text never runs under it.
    const QRect button = edit.Button()->geometry();
    EXPECT_EQ(button.width(), 21);
    EXPECT_GE(edit.width() - button.right() - 1, 0);
    EXPECT_LE(edit.width() - button.right() - 1, 4);
    EXPECT_EQ(edit.textMargins().right(), 23);

    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(edit.hasFocus());
    QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(edit.text(), QStringLiteral("12120000"));  // the key is swallowed

    // Typing goes into the text only with direct input.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("11"));
    EXPECT_EQ(edit.text(), QStringLiteral("11"));
    edit.SetDirectInput(false);
    QTest::keyClicks(&edit, QStringLiteral("22"));
    EXPECT_EQ(edit.text(), QStringLiteral("11"));
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 3);  // the button still chooses

    // Read-only: neither typing nor the button.
    edit.SetDirectInput(true);
    edit.SetReadOnly(true);
    QTest::keyClicks(&edit, QStringLiteral("33"));
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("11"));
    EXPECT_EQ(clicks.count(), 3);

    // Disabling the box disables its button.
    edit.SetReadOnly(false);
    edit.setEnabled(false);
    EXPECT_FALSE(edit.Button()->isEnabled());
}
