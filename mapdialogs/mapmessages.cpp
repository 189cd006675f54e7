#include "mapmessages.h"

#include "errorreport.h"
#include "maptexts.h"
#include "zuvedoza.h"

namespace mapmessages {

namespace {

void Show(const char* message, void*)
{
    // Shown once the library's call is over: the box's own event loop must
    // not run timers and handlers that call the library in the middle of it.
    const QString text = MapText(message).trimmed();
    QMetaObject::invokeMethod(
        qApp, [text] { rtl::ErrorReport::Instance().Show(text); }, Qt::QueuedConnection);
}

}  // namespace

void RouteToErrorReport()
{
    mapSetMessageHandler(&Show, nullptr);
}

Capture::Capture()
{
    mapSetMessageHandler(&Keep, this);
}

Capture::~Capture()
{
    RouteToErrorReport();
}

void Capture::Keep(const char* message, void* capture)
{
    const QString text = MapText(message).trimmed();
    auto* self = static_cast<Capture*>(capture);
    if (!text.isEmpty() && !self->messages_.contains(text))
        self->messages_.append(text);
}

QString Capture::Report(const QString& what) const
{
    return messages_.isEmpty() ? what : what + QStringLiteral(": ") + Text();
}

}  // namespace mapmessages
