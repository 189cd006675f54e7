// The survey's times as export reads them, and the order of a track.
#include <gtest/gtest.h>

#include "surveytime.h"

using mapcli::ParseSurveyTime;
using mapcli::TrackOrder;

TEST(SurveyTime, BothFormsAndNothingElse) {
  const auto dated = ParseSurveyTime("2026-06-01T10:20:30.250Z");
  ASSERT_TRUE(dated);
  EXPECT_TRUE(dated->dated);
  EXPECT_DOUBLE_EQ(dated->Seconds(), 1780309230.25);
  const auto ofDay = ParseSurveyTime("10:20:30.25");
  ASSERT_TRUE(ofDay);
  EXPECT_FALSE(ofDay->dated);
  EXPECT_DOUBLE_EQ(ofDay->Seconds(), 37230.25);
  for (const char* bad : {"", "10:20", "25:00:00.00", "10:61:00", "10:20:30.25x", "2026-06-01T10:20:30",
                          "2026-13-01T10:20:30Z", "yesterday"})
    EXPECT_FALSE(ParseSurveyTime(bad)) << bad;
}

TEST(SurveyTime, TrackOrder) {
  const struct {
    std::vector<std::pair<int, std::string>> points;
    std::vector<int> order;
  } cases[] = {
      // By time, equal times by key, whatever order they come in.
      {{{3, "10:00:02.00"}, {1, "10:00:01.00"}, {2, "10:00:01.00"}}, {1, 2, 3}},
      // Across midnight, and a point written late after it.
      {{{1, "23:59:58.00"}, {2, "23:59:59.00"}, {3, "00:00:00.50"}, {4, "23:59:58.50"}}, {1, 4, 2, 3}},
      // Dated ones by their instant, whatever the day of the clock.
      {{{1, "2026-06-02T00:00:01.000Z"}, {2, "2026-06-01T23:59:59.000Z"}}, {2, 1}},
      // Points without a readable time last, by key.
      {{{1, ""}, {2, "12:00:00.00"}, {3, "garbled"}}, {2, 1, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(TrackOrder(c.points), c.order);
}
