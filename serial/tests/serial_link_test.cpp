// The serial port stands below the GUI: the port, its threads and the
// hand-over need Qt Core (and Qt Gui for the busy cursor), never Qt Widgets,
// so that a worker thread cannot reach widget code and a command-line
// program can use the port.
#include "AfComPort.h"

#include <link.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

bool AnyContains(const std::vector<std::string>& names, const std::string& part)
{
    for (const std::string& n : names)
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(SerialPortLink, ThePortNeedsNoQtWidgets)
{
    TAfComPort port;  // the whole component, its core and the hand-over
    EXPECT_FALSE(port.IsOpen());
    const auto loaded = LoadedLibraries();
    EXPECT_TRUE(AnyContains(loaded, "libQt6Core"));  // the check sees Qt's libraries
    EXPECT_FALSE(AnyContains(loaded, "libQt6Widgets"));
}
