/*
 * Opens lotvel.conf in the user's configuration folder as INI, or a default QSettings when no
 * folder is known.
 */
#include "settings.h"

#include "rtl.h"

namespace rtl {

std::unique_ptr<QSettings> UserSettings()
{
    const std::string folder = UserConfigFolder();
    if (folder.empty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(QString::fromStdString(folder + "/lotvel.conf"), QSettings::IniFormat);
}

}  // namespace rtl
