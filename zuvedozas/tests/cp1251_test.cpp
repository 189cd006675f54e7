/*
 * Checks the cp1251 conversions: Russian text round-trips, every single byte decodes and encodes
 * back, and untranslatable text is refused with its code point in EncodeError and nullopt from
 * TryFromUtf8. Also checks the '?' lossy form and texts longer than the 512-byte iconv buffer.
 */
#include "cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, RussianTextRoundTripsByteForByte)
{
    const std::string utf8 = "Залив Петра Великого, г-1 №5 «б.Патрокл» ёЁ";
    const std::string cp = cp1251::FromUtf8(utf8);
    EXPECT_EQ(cp.size(), 43u);  // one byte per character
    EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xC7);  // З
    EXPECT_EQ(cp1251::ToUtf8(cp), utf8);
}

TEST(Cp1251, EveryAssignedByteDecodesAndEncodesBack)
{
    // Starts at 1 because FromUtf8 refuses NUL. Byte 0x98 decodes to U+FFFD, which FromUtf8 would
    // also refuse, so it is checked apart.
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = cp1251::ToUtf8(one);
        if (b == 0x98) {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");
            continue;
        }
        EXPECT_EQ(cp1251::FromUtf8(utf8), one) << "byte " << b;
    }
}

TEST(Cp1251, RefusesWhatItCannotHoldInsteadOfAStandIn)
{
    struct Case {
        std::string text;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"ship \xE2\x9A\x93 anchor", U'\u2693'},  // ⚓
        {"Łódź", U'\u0141'},
        {std::string("a\0b", 3), U'\0'},        // would cut the text at the boundary
        {"bad \xFF byte", U'\uFFFD'},
        {"cut \xD0", U'\uFFFD'},                 // an incomplete sequence at the end
    };
    for (const Case& c : cases) {
        try {
            cp1251::FromUtf8(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const cp1251::EncodeError& e) {
            EXPECT_EQ(e.CodePoint(), c.codePoint) << c.text;
            EXPECT_STRNE(e.what(), "");
        }
        EXPECT_FALSE(cp1251::TryFromUtf8(c.text).has_value());
    }
}

TEST(Cp1251, LossyFormMarksEachMissingCharacterOnce)
{
    // Ł, ó and ź each become one '?'. The expected side goes through FromUtf8 so that "ок" is
    // compared as 1251 bytes.
    EXPECT_EQ(cp1251::FromUtf8Lossy("Łódź ок"), cp1251::FromUtf8("??d? ок"));
    // An embedded NUL goes through the same refuse path and yields one '?'.
    EXPECT_EQ(cp1251::FromUtf8Lossy(std::string("a\0b", 3)), "a?b");
}

TEST(Cp1251, LongTextsCrossTheConversionBuffer)
{
    std::string utf8;
    // 3000 characters make 6000 UTF-8 bytes, so Run must loop on E2BIG many times.
    for (int i = 0; i < 3000; ++i)
        utf8 += "Щ";
    EXPECT_EQ(cp1251::FromUtf8(utf8), std::string(3000, '\xD9'));
    EXPECT_EQ(cp1251::ToUtf8(std::string(3000, '\xD9')), utf8);
}

}  // namespace
