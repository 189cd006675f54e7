// Small helpers the windows share.
#pragma once

class QWidget;

namespace rtl {

// Places a top-level window in the middle of the primary screen.
void CentreOnScreen(QWidget* window);

// Shows a modeless secondary window, or brings it to the front when it is
// already visible.
void ShowModeless(QWidget* window);

// From now on, in every window of the application, a list box or a number
// box takes the mouse wheel only when it has the keyboard focus (and a
// wheel never gives it the focus): otherwise the wheel scrolls what it lies
// in, as a panel full of settings is scrolled on a laptop, and no setting
// changes under a pointer that only passes over it.
void KeepWheelFromUnfocusedChoices();

// From now on a list box is named for screen readers by its accessible name
// (its label's text) rather than by the entry it shows, which Qt gives on
// Linux; the entry is its value and its text.
void NameListBoxesByTheirLabels();

}  // namespace rtl
