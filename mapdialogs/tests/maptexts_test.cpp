/*
 * Checks that MapMessage picks an entry by index from the column for the current language: 1 is
 * English and 2 is Russian. Any other language value is stored as 2.
 */
#include "maptexts.h"

#include <gtest/gtest.h>

TEST(MapTexts, LanguageSelectsTheColumnAndOutOfRangeIsEmpty)
{
    SetMapLanguage(2);
    EXPECT_EQ(MapLanguage(), 2);
    EXPECT_EQ(MapMessage(25), QStringLiteral("Невозможно загрузить библиотеку"));
    EXPECT_EQ(MapMessage(44), QStringLiteral("Ключ"));
    EXPECT_EQ(MapMessage(106), QStringLiteral("Выход"));
    // 106 is the last entry, so 107 and -1 fall outside and give an empty string.
    EXPECT_TRUE(MapMessage(107).isEmpty());
    EXPECT_TRUE(MapMessage(-1).isEmpty());

    SetMapLanguage(1);
    EXPECT_EQ(MapMessage(25), QStringLiteral("Error in library loading"));
    EXPECT_EQ(MapMessage(44), QStringLiteral("Current key"));
    EXPECT_EQ(MapMessage(61), QStringLiteral("Matrix File (*.mtw, *.mtl, *.mtq, *.mtr)|*.mtw;*.mtl;*.mtq,*.mtr"));

    SetMapLanguage(7);  // anything but English is Russian
    EXPECT_EQ(MapLanguage(), 2);
    EXPECT_EQ(MapMessage(0), QStringLiteral("Линейный"));
}
