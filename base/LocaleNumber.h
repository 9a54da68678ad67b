// Decimal numbers written as the user reads them: with the decimal separator of the user's
// locale ("3,29" in German, "3.29" in English).
#pragma once
#include <windows.h>

#include "base/NString.h"

// The decimal separator of the locale (LOCALE_SDECIMAL); "." when the locale names none.
NString LocaleDecimalSeparator(LCID locale = LOCALE_USER_DEFAULT);

// The value with the given number of decimals (0 to 9, clamped), rounded, without grouping of
// thousands, and with the locale's decimal separator: FormatLocaleNumber(3.2912, 2) is "3.29"
// in English and "3,29" in German.
NString FormatLocaleNumber(double value, int decimals, LCID locale = LOCALE_USER_DEFAULT);
