// Decimal numbers with the decimal separator of a locale.
#include <gtest/gtest.h>

#include "base/LocaleNumber.h"

namespace {

const LCID kGerman = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
const LCID kEnglish = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

}  // namespace

TEST(LocaleNumber, TakesTheDecimalSeparatorOfTheLocale)
{
    const struct {
        LCID locale;
        double value;
        int decimals;
        const wchar_t* text;
    } cases[] = {
        {kGerman, 3.2912, 2, L"3,29"},
        {kEnglish, 3.2912, 2, L"3.29"},
        {kGerman, 1234567.8916, 3, L"1234567,892"},  // no grouping of thousands
        {kGerman, -0.5, 1, L"-0,5"},
        {kGerman, 2.6, 0, L"3"},      // no separator without decimals
        {kEnglish, 1.0, -4, L"1"},    // decimals clamped to 0..9
        {kEnglish, 1.0, 40, L"1.000000000"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FormatLocaleNumber(c.value, c.decimals, c.locale).c_str(), c.text) << c.value;
    EXPECT_STREQ(LocaleDecimalSeparator(kGerman).c_str(), L",");
    EXPECT_STREQ(LocaleDecimalSeparator(kEnglish).c_str(), L".");
    // A locale the system does not know writes a point.
    EXPECT_STREQ(LocaleDecimalSeparator(0x7FFF0000).c_str(), L".");
}
