// The about window: version line, title and link.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LanguageDlgTestSupport.h"
#include "app/AboutDlg.h"
#include "app/LanguageSettingsRes.h"
#include "app/LanguageDlg.h"

TEST(AboutWindow, VersionLineNamesVersionBitnessAndBuildTime)
{
    const std::wstring line = AboutDlg::VersionLine().c_str();
    const std::wregex pattern(LR"(Delvarin Vastrel 2\.0\.2 \(64-Bit, [A-Z][a-z]{2} [ 0-9]\d \d{4}, \d\d:\d\d:\d\d\))");
    EXPECT_TRUE(std::regex_match(line, pattern)) << std::string(line.begin(), line.end());
}

TEST(AboutWindow, ShowsTheVersionLineTitleAndLink)
{
    LanguageScope scope;
    scope.AddShippedLanguage(L"en-us");
    // Every setting is stored before Language_Initialize runs, because the dialog's texts come
    // from the language chosen at that point.
    scope.Store(L"GeneralDetectedLanguage", L"1");
    Language_Initialize();
    AboutDlg dialog(nullptr);
    // RunModal hands the lambda the open dialog's window; the checks run there, and the final OK
    // click ends the dialog with IDOK, which is compared with result afterwards.
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        EXPECT_EQ(WindowText(window), L"Delvarin Vastrel 2.0.2");
        EXPECT_EQ(ItemText(window, 40016), std::wstring(AboutDlg::VersionLine().c_str()));
        EXPECT_EQ(ItemText(window, IDOK), L"OK");
        EXPECT_EQ(std::wstring(dialog.GetLink().GetUrl().c_str()), L"https://www.delvarin.com");
        // Item 40016 carries the edit control read-only style, so the version line shown there can
        // be selected but not edited.
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(window, 40016), GWL_STYLE) & ES_READONLY);
        EXPECT_EQ(ItemText(window, IDC_ABOUT_DESCRIPTION),
                  L"Recovers deleted and lost pictures from drives, memory cards and disk images.");
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
}

TEST(AboutWindow, TheDescriptionFollowsTheLanguage)
{
    LanguageScope scope;
    scope.AddShippedLanguage(L"en-us");
    scope.AddShippedLanguage(L"de-de");
    // Both languages are shipped, so this stored choice alone makes the description come out in
    // German instead of English.
    scope.Store(L"GeneralLanguageFile", L"de-de");
    scope.Store(L"GeneralDetectedLanguage", L"1");
    Language_Initialize();
    AboutDlg dialog(nullptr);
    RunModal(dialog, [&](HWND window) {
        EXPECT_EQ(ItemText(window, IDC_ABOUT_DESCRIPTION),
                  L"Stellt gel\u00f6schte und verlorene Bilder von Laufwerken, Speicherkarten und Abbilddateien "
                  L"wieder her.");
        // Without this click the dialog would stay open and the test could not continue.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
}
