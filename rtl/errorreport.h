// The application's standard error report: an exception that escapes a GUI
// event handler is shown in a message box with its message, and the program
// goes on. While such a box is open, further errors are not stacked into
// more boxes (a timer failing every second would pile them up): the open box
// counts them and shows the latest one instead.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <type_traits>

class QMessageBox;

namespace rtl {

class ErrorReport {
public:
    static ErrorReport& Instance();

    // Shows the message, or folds it into the box that is already open.
    void Show(const QString& message);

    // Reports the exception being handled; call only inside a catch block.
    // The silent abort is swallowed.
    void ShowCurrentException();

    // Errors folded into the open box since it appeared (0 when none is open).
    int FurtherErrors() const { return further_; }
    bool IsShowing() const { return !box_.isNull(); }

private:
    ErrorReport() = default;
    QPointer<QMessageBox> box_;
    int further_ = 0;
};

inline void HandleException() { ErrorReport::Instance().ShowCurrentException(); }

// Wraps a GUI event handler so that an exception it raises goes to the error
// report instead of unwinding through the toolkit. Signal arguments the
// handler does not take are dropped.
template <class F>
auto Guarded(F handler)
{
    return [handler = std::move(handler)](auto&&... args) {
        try {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        } catch (...) {
            HandleException();
        }
    };
}

// The application object: the last line of defence for exceptions raised in
// event handlers that were not wrapped with Guarded. While it lives, the
// report of parts without a GUI of their own (ReportCurrentException) is
// the error report above.
// It also keeps the program from persisting any configuration: every
// QSettings (Qt's own, such as the file dialog's shared state, included)
// reads and writes a folder of its own that is removed when the application
// ends.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<QTemporaryDir> settings_;
};

}  // namespace rtl
