// Small helpers the windows share.
#pragma once

class QWidget;

namespace rtl {

// Places a top-level window in the middle of the primary screen.
void CentreOnScreen(QWidget* window);

// Shows a modeless secondary window, or brings it to the front when it is
// already visible.
void ShowModeless(QWidget* window);

}  // namespace rtl
