/*
 * Catches the X11 window manager's close request for the main window while a modal widget blocks
 * it, swallows it, and on the next event-loop turn closes the modal widgets from the innermost
 * out, then the main window. The constructor looks the two atoms up once; off X11 they stay 0 and
 * the filter passes every event on.
 */
#include "windowclose.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Returns 0 when the server sends no reply; the reply is freed with free, as xcb requires.
uint32_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

}  // namespace

TMainWindowClose::TMainWindowClose(QWidget* main) : main_(main)
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* connection = x11->connection()) {
            protocols_ = Atom(connection, "WM_PROTOCOLS");
            deleteWindow_ = Atom(connection, "WM_DELETE_WINDOW");
        }
}

bool TMainWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!deleteWindow_ || !main_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The 0x7F mask drops the bit that marks an event sent by another client, which is how a close
    // request arrives.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    // Only what the toolkit would drop: a close request for the main window
    // while a modal dialog blocks it.
    if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_ ||
        !main_->isWindow() || !main_->windowHandle() || request->window != main_->winId() ||
        !QApplication::activeModalWidget())
        return false;
    // Deferred so that no dialog is closed inside native event dispatch; with main_ as context the
    // call is dropped if the main window is gone.
    QTimer::singleShot(0, main_, [this] { CloseOverDialogs(); });
    return true;
}

void TMainWindowClose::CloseOverDialogs()
{
    // Innermost first; each one's own loop ends once this one returns.
    for (QWidget* modal = QApplication::activeModalWidget(); modal && main_; modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // The same widget still modal means it refused to close; breaking stops an endless loop.
        if (modal == QApplication::activeModalWidget())
            break;  // it would not go: leave the rest alone
    }
    if (main_)
        main_->close();
}
