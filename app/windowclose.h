// Closing the main window ends the program also while a message box or
// another modal dialog is open: the toolkit drops the window system's close
// request for a window such a dialog blocks, so on X11 the request is taken
// as it arrives, the dialogs are put away and the main window closed.
// Elsewhere a blocked window's close box does nothing, as before.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class TMainWindowClose : public QAbstractNativeEventFilter {
public:
    // Watches `main` for as long as the filter is installed.
    explicit TMainWindowClose(QWidget* main);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void CloseOverDialogs();

    QPointer<QWidget> main_;
    uint32_t protocols_ = 0, deleteWindow_ = 0;  // the X atoms, 0 off X11
};
