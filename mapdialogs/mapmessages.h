// The GIS library's own messages on their way to the user. The library
// words why a file cannot be opened or an object cannot be stored; those
// words go to the application's error report (a message box whose repeats
// fold), not only to the terminal. An operation that words its own report
// captures them meanwhile and puts them into that one report.
#pragma once

#include <QString>
#include <QStringList>

namespace mapmessages {

// From now on every library message goes to the error report, shown as soon
// as the library's call is over. Call once at start, after the application
// object exists.
void RouteToErrorReport();

// While a capture lives, the library's messages are kept in it instead of
// being shown; at its end the route to the error report is back.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The messages so far, one a line; empty when the library said nothing.
    QString Text() const { return messages_.join(QLatin1Char('\n')); }
    // "<what>: <messages>", or what alone when the library said nothing.
    QString Report(const QString& what) const;

private:
    static void Keep(const char* message, void* capture);
    QStringList messages_;
};

}  // namespace mapmessages
