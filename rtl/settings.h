// Settings kept between runs: the choices a surveyor expects to find again
// (the receiver's speed ...), in lotvel.conf of the program's folder in the
// user's configuration (UserConfigFolder). Qt's own settings, such as the
// file dialog's, stay in the run's private folder (rtl::Application).
#pragma once

#include <QSettings>
#include <memory>

namespace rtl {

// The settings file; without a configuration folder (no HOME), settings
// that last only for the run.
std::unique_ptr<QSettings> UserSettings();

}  // namespace rtl
