// The map components hand their interface language to the library.
#include <gtest/gtest.h>

#include "maptexts.h"
#include "zuvedoza.h"

TEST(MapTextsLanguage, SetMapLanguageSetsTheAccessLanguage) {
  SetMapLanguage(1);
  EXPECT_EQ(mapGetMapAccessLanguage(), 1);
  SetMapLanguage(2);
  EXPECT_EQ(mapGetMapAccessLanguage(), 2);
  SetMapLanguage(1);
  SetMapLanguage(0);  // anything but English is Russian
  EXPECT_EQ(mapGetMapAccessLanguage(), 2);
}
