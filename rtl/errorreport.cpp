#include "errorreport.h"

#include "forms.h"

#include "rtl.h"

#include <QMessageBox>
#include <QSettings>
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

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), settings_(std::make_unique<QTemporaryDir>())
{
    SetExceptionReport(&HandleException);
    // Every window's boxes as the user and screen readers meet them.
    KeepWheelFromUnfocusedChoices();
    NameListBoxesByTheirLabels();
    // Routed before anything asks for settings; an unusable folder leaves
    // the paths pointing at a name that does not exist rather than at the
    // user's configuration.
    const QString path = settings_->isValid() ? settings_->path() : QStringLiteral("/nonexistent/lotvel-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, path);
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
