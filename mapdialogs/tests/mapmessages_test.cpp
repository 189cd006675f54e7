#include "boxes.h"
#include "mapmessages.h"
#include "zuvedoza.h"

#include <gtest/gtest.h>

using testing_boxes::BoxesDuring;

// The library's words about a file it cannot open reach the user in a box;
// within a capture they are kept for the caller's own report instead.
TEST(MapMessages, ReachTheUserOrTheCallersReport)
{
    mapZuvEdozasStart();
    mapSetMapAccessLanguage(2);
    mapmessages::RouteToErrorReport();
    const QStringList shown = BoxesDuring([] { EXPECT_EQ(mapOpenData("/nonexistent/a.map", 0), 0); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("/nonexistent/a.map")) << shown[0].toStdString();

    QString report;
    const QStringList during = BoxesDuring([&] {
        mapmessages::Capture capture;
        EXPECT_EQ(mapOpenData("/nonexistent/b.map", 0), 0);
        EXPECT_EQ(mapOpenData("/nonexistent/b.map", 0), 0);  // said twice, kept once
        report = capture.Report(QStringLiteral("Карта не открыта"));
    });
    EXPECT_TRUE(during.isEmpty());
    EXPECT_TRUE(report.startsWith(QStringLiteral("Карта не открыта: "))) << report.toStdString();
    EXPECT_EQ(report.count("/nonexistent/b.map"), 1) << report.toStdString();

    // The route is back after the capture.
    EXPECT_EQ(BoxesDuring([] { mapOpenData("/nonexistent/c.map", 0); }).size(), 1);
    mapSetMessageHandler(nullptr, nullptr);
}
