#include "errorreport.h"

#include "rtl.h"

#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <exception>

namespace rtl {

ErrorReport& ErrorReport::Instance()
{
    static ErrorReport report;
    return report;
}

void ErrorReport::Show(const QString& message)
{
    // Every error also goes to standard error, so none is lost even when it
    // is folded into an open box.
    std::fprintf(stderr, "lotvel: %s\n", message.toUtf8().constData());

    if (box_) {
        ++further_;
        box_->setInformativeText(
            QStringLiteral("Пока это окно открыто, произошло ещё ошибок: %1.\nПоследняя: %2")
                .arg(further_)
                .arg(message));
        return;
    }

    // A widget that holds the mouse (a drag in progress) would keep it while
    // the box is up: cancel the capture first.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Лотвел"), message,
                    QMessageBox::Ok);
    box_ = &box;
    further_ = 0;
    box.exec();
    box_ = nullptr;
    further_ = 0;
}

void ErrorReport::ShowCurrentException()
{
    try {
        throw;
    } catch (const EAbort&) {
        // The silent abort ends a handler without a word.
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
    } catch (...) {
        Show(QStringLiteral("Unknown error"));
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    SetExceptionReport(&HandleException);
}

Application::~Application()
{
    SetExceptionReport(nullptr);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}

}  // namespace rtl
