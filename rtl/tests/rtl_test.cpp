/*
 * Checks the conversions against their exact results: FieldToInt's Russian wording for each
 * failing text, which texts StrToInt and StrToFloat take and refuse, and FloatToStr's
 * fifteen-digit general format.
 */
#include "rtl.h"

#include <gtest/gtest.h>

// A box's integer that does not read says so in Russian, naming the box and
// what it must hold; one that reads is the number StrToInt gives.
TEST(Rtl, FieldToIntSaysWhichBoxAndWhatItMustHold)
{
    // A leading blank is accepted, as StrToInt accepts it.
    EXPECT_EQ(rtl::FieldToInt(" 2000", "Масштаб", "знаменатель масштаба"), 2000);
    struct Case {
        const char* text;
        const char* said;
    } cases[] = {
        {"abc", "Масштаб: «abc» — не целое число. Нужно: знаменатель масштаба."},
        {"", "Масштаб: «» — не целое число. Нужно: знаменатель масштаба."},
        {"1000.5", "Масштаб: «1000.5» — не целое число. Нужно: знаменатель масштаба."},
        {"99999999999", "Масштаб: «99999999999» — слишком большое число. Нужно: знаменатель масштаба."},
        {"-", "Масштаб: «-» — не целое число. Нужно: знаменатель масштаба."},
    };
    // Each case must throw. "-" carries a sign but no digits, so it counts as not an integer,
    // while the eleven digits of "99999999999" count as too large.
    for (const Case& c : cases) {
        try {
            rtl::FieldToInt(c.text, "Масштаб", "знаменатель масштаба");
            ADD_FAILURE() << c.text << " was read";
        } catch (const rtl::EConvertError& e) {
            EXPECT_STREQ(e.what(), c.said);
        }
    }
    // An empty must still raises, only without the "Нужно" sentence.
    EXPECT_THROW(rtl::FieldToInt("x", "№ ОМС", ""), rtl::EConvertError);
}

TEST(Rtl, StrToInt)
{
    EXPECT_EQ(rtl::StrToInt("2000"), 2000);
    EXPECT_EQ(rtl::StrToInt(" 1"), 1);
    EXPECT_EQ(rtl::StrToInt("-7"), -7);
    EXPECT_EQ(rtl::StrToInt("+7"), 7);
    EXPECT_EQ(rtl::StrToInt("01"), 1);
    // "1 " fails because StrToInt trims leading blanks only; "99999999999" overflows int.
    for (const char* bad : {"", " ", "1 ", "1.5", "abc", "12a", "99999999999"})
        EXPECT_THROW(rtl::StrToInt(bad), rtl::EConvertError) << bad;
    try {
        rtl::StrToInt("1.5");
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1.5' is not a valid integer value");
    }
}

TEST(Rtl, StrToFloat)
{
    EXPECT_DOUBLE_EQ(rtl::StrToFloat(" 7.38"), 7.38);
    EXPECT_DOUBLE_EQ(rtl::StrToFloat("55"), 55);
    EXPECT_DOUBLE_EQ(rtl::StrToFloat("1e3"), 1000);
    EXPECT_DOUBLE_EQ(rtl::StrToFloat(".5"), 0.5);
    // "7,38" fails because only a point separates the fraction; "inf", "nan" and "0x10" fail even
    // though strtod would accept them.
    for (const char* bad : {"", " ", "7,38", "inf", "nan", "0x10", "1e", "."})
        EXPECT_THROW(rtl::StrToFloat(bad), rtl::EConvertError) << bad;
    try {
        rtl::StrToFloat("x");
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid floating point value");
    }
}

TEST(Rtl, FloatToStrGeneralFifteenDigits)
{
    // Six integer digits leave nine for the fraction, so the value rounds to 531713.851234568.
    EXPECT_EQ(rtl::FloatToStr(531713.851234567891), "531713.851234568");
    // Trailing zeros and the decimal point are dropped, and there is no exponent at six digits.
    EXPECT_EQ(rtl::FloatToStr(500000.0), "500000");
    EXPECT_EQ(rtl::FloatToStr(0.25), "0.25");
    EXPECT_EQ(rtl::FloatToStr(6153109.43), "6153109.43");
}
