#include "rtl.h"

#include <gtest/gtest.h>

TEST(Rtl, StrToInt)
{
    EXPECT_EQ(rtl::StrToInt("2000"), 2000);
    EXPECT_EQ(rtl::StrToInt(" 1"), 1);
    EXPECT_EQ(rtl::StrToInt("-7"), -7);
    EXPECT_EQ(rtl::StrToInt("+7"), 7);
    EXPECT_EQ(rtl::StrToInt("01"), 1);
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
    EXPECT_EQ(rtl::FloatToStr(531713.851234567891), "531713.851234568");
    EXPECT_EQ(rtl::FloatToStr(500000.0), "500000");
    EXPECT_EQ(rtl::FloatToStr(0.25), "0.25");
    EXPECT_EQ(rtl::FloatToStr(6153109.43), "6153109.43");
}
