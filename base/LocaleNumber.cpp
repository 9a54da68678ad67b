#include "base/LocaleNumber.h"

#include <cwchar>

NString LocaleDecimalSeparator(LCID locale)
{
    // The system allows at most three characters and the NUL.
    wchar_t separator[8] = {};
    const int length = GetLocaleInfoW(locale, LOCALE_SDECIMAL, separator, 8);
    if (length <= 1 || separator[0] == 0)
        return NString(L".");
    separator[7] = 0;
    return NString(separator);
}

NString FormatLocaleNumber(double value, int decimals, LCID locale)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 9)
        decimals = 9;
    // A double has at most 309 digits before the point.
    wchar_t plain[352];
    _snwprintf(plain, 351, L"%.*f", decimals, value);
    plain[351] = 0;
    wchar_t* point = wcschr(plain, L'.');
    if (!point)
        return NString(plain);
    *point = 0;
    NString text(plain);
    text += LocaleDecimalSeparator(locale);
    text += point + 1;
    return text;
}
