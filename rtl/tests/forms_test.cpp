// The forms' shared behaviour: the mouse wheel and the boxes of settings.
#include "forms.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// One notch of the wheel, away from the user, over a widget.
void Notch(QWidget* over)
{
    const QPointF at(4, 4);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

}  // namespace

// A wheel over a list box or a number box that does not have the focus
// scrolls the panel they lie in and changes nothing; once the box has the
// focus, the wheel is its.
TEST(Forms, TheWheelTurnsOnlyAFocusedChoice)
{
    rtl::KeepWheelFromUnfocusedChoices();
    QScrollArea area;
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    auto* speed = new QComboBox;
    speed->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")});
    auto* draft = new QSpinBox;
    auto* name = new QLineEdit;  // where the keyboard is
    layout->addWidget(name);
    layout->addWidget(speed);
    layout->addWidget(draft);
    layout->addSpacing(2000);
    area.setWidget(inner);
    area.resize(240, 300);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    name->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(name->hasFocus());

    ASSERT_GT(area.verticalScrollBar()->maximum(), 0);

    for (QWidget* box : std::initializer_list<QWidget*>{speed, draft}) {
        const int before = area.verticalScrollBar()->value();
        Notch(box);
        EXPECT_GT(area.verticalScrollBar()->value(), before) << box->metaObject()->className();
    }
    EXPECT_EQ(speed->currentIndex(), 0);
    EXPECT_EQ(draft->value(), 0);
    EXPECT_FALSE(speed->hasFocus()) << "a wheel gives no focus";

    speed->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(speed->hasFocus());
    Notch(speed);
    EXPECT_EQ(speed->currentIndex(), 1);
}

// A list box is named for screen readers by its label, on Linux too, where
// Qt names it by its entry; the entry is its value and its text.
TEST(Forms, AListBoxIsNamedByItsLabel)
{
    rtl::NameListBoxesByTheirLabels();
    QWidget form;
    auto* speed = new QComboBox(&form);
    speed->addItems({QStringLiteral("4800"), QStringLiteral("9600")});
    speed->setAccessibleName(QStringLiteral("Скорость"));
    auto* port = new QComboBox(&form);
    port->setEditable(true);
    port->setEditText(QStringLiteral("Выберете порт"));
    port->setAccessibleName(QStringLiteral("Порт приёмника"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(speed);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Скорость"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("4800"));
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->text(0, -1), QStringLiteral("4800"));
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_EQ(a->child(0)->childCount(), 2) << "its entries";
    speed->setCurrentIndex(1);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("9600"));
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(port);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("Порт приёмника"));
    EXPECT_EQ(b->text(QAccessible::Value), QStringLiteral("Выберете порт"));
    EXPECT_EQ(b->childCount(), 2) << "its list and its edit line";
}
