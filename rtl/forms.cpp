/*
 * Installs two behaviours for the whole application and offers two window helpers. An application
 * event filter catches each wheel event aimed at a list box or number box, or at a part of one,
 * while that box lacks the focus. It passes the event to the viewport of the nearest scroll area
 * around the box in the same window and always consumes it. An accessibility factory gives each
 * combo box it is asked about an interface that takes its name from the accessible name and shows
 * its entry as value and read-only text. Each installer keeps a static so that repeated calls
 * install only once.
 */
#include "forms.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace rtl {
namespace {

// The list box or number box a widget is, or is part of (its edit line).
QWidget* ChoiceOf(QWidget* widget)
{
    // Walks up from the widget itself, so the edit line inside an editable combo box or a spin box
    // resolves to the box that owns it.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            return w;
        // Stops at the window boundary, so a wheel over a popup that is a window of its own is not
        // matched to the box that opened it.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false lets Qt deliver the event normally; only wheel events on widgets are
        // examined.
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        QWidget* choice = ChoiceOf(static_cast<QWidget*>(watched));
        // A focused box, or a widget that is no choice, keeps the wheel as usual.
        if (!choice || choice->hasFocus())
            return false;
        // Not this box's: what it lies in scrolls, if anything does.
        for (QWidget* w = choice->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                // Scroll areas handle the wheel through their viewport, so the same event object
                // is re-sent there.
                QCoreApplication::sendEvent(area->viewport(), event);
                break;
            }
        // Consumed even when no scroll area was found, so the unfocused box never turns and never
        // takes wheel focus.
        return true;
    }
};

// A list box as screen readers take it: named by its label, its entry as its
// value and (read-only) text, its list and edit line as its parts, opened by
// its action.
class LabelledListBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // Only ListBoxes constructs this class, and only for a QComboBox, which is what Box's
    // static_cast depends on.
    explicit LabelledListBox(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Child 0 is always the popup list; child 1, the edit line, exists only for an editable box.
    int childCount() const override { return Box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Box()->view());
        if (index == 1 && Box()->isEditable())
            return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return nullptr;
    }
    // Comparing pointers works because Qt hands out one cached interface per object.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // With an accessible name "Скорость" and the entry "4800", Name gives "Скорость" and Value
    // gives "4800"; without an accessible name, Name falls back to the entry.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !Box()->accessibleName().isEmpty())
            return Box()->accessibleName();
        if (t == QAccessible::Name || t == QAccessible::Value)
            return Entry();
        return QAccessibleWidget::text(t);
    }
    // Both actions open the popup list.
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            Box()->showPopup();
    }

    // The entry as read-only text.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // A negative end means up to the end of the entry: text(0,-1) on "4800" gives "4800", and
    // text(1,3) gives "80".
    QString text(int start, int end) const override { return Entry().mid(start, end < 0 ? -1 : end - start); }
    int characterCount() const override { return int(Entry().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
    // An editable box reports its edit line, which may hold text that is not in the list, such as
    // a prompt.
    QString Entry() const { return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText(); }
};

// Returns null for every other object, so Qt falls back to its own interface for them.
QAccessibleInterface* ListBoxes(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<QComboBox*>(object))
        return new LabelledListBox(box);
    return nullptr;
}

}  // namespace

void NameListBoxesByTheirLabels()
{
    // The flag keeps a second call from installing the factory a second time.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(&ListBoxes);
    installed = true;
}

void KeepWheelFromUnfocusedChoices()
{
    // One for the application there is (a test program may make another).
    static QPointer<WheelGuard> guard;
    // The QPointer clears when the guard dies with its application, so a later application gets a
    // fresh guard; without an application there is nothing to attach to.
    if (guard || !qApp)
        return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

void CentreOnScreen(QWidget* window)
{
    // Without a primary screen the window stays where it is; for a screen centre of (960,540) and
    // a window centre of (199,149), the window moves to (761,391).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void ShowModeless(QWidget* window)
{
    // Raising and activating also bring a window that is already visible to the front.
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace rtl
