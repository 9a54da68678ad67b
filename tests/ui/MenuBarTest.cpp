// The menu bar: titles from the menu, keyboard navigation on the bar and between open popups,
// item measuring and drawing, and the right-to-left layout of item texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ControlsTest.h"
#include "ControlsTestSupport.h"
#include "ui/MenuItems.h"
#include "ui/NLanguage.h"
#include "ui/NMenuBar.h"

namespace {

// Replaces the audible beep with a counter and records the hot title each time a popup opens, then
// calls the base OpenPopup so the popup still opens. Tests read beeps and opened to see what the
// keyboard handling did, without sound and without inspecting menus.
class RecordingMenuBar : public NMenuBar {
public:
    void Beep() override { ++beeps; }
    void OpenPopup() override
    {
        // The hot index is read before the base call, so each entry is the title whose popup is
        // about to open, and the entries keep the order in which popups opened.
        opened.push_back(GetHotIndex());
        NMenuBar::OpenPopup();
    }
    int beeps = 0;
    std::vector<int> opened;
};

// Each test gets a bar on the fixture's dialog, filled from the IDM_CONTROLS menu resource with
// its items switched to owner-draw.
class MenuBarTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        ASSERT_NE(bar.Create(dialog_), nullptr);
        // The bar gets a fixed 600 by 24 pixel size, so the tests do not depend on the dialog's
        // layout.
        SetWindowPos(bar.GetHwnd(), nullptr, 0, 0, 600, 24, SWP_NOZORDER | SWP_NOACTIVATE);
        menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_CONTROLS));
        ASSERT_NE(menu, nullptr);
        // The bar is given the menu handle, the items are marked owner-draw, submenus included as
        // the first test checks, and only then does SetMenu build the titles.
        bar.SetMenuHandle(menu);
        SetMenuOwnerDraw(menu, true);
        bar.SetMenu();
    }
    void TearDown() override
    {
        // Menu mode is left before the dialog goes, so no keyboard mode or hot title carries into
        // the next test; the menu itself is destroyed last.
        bar.EndMenuMode();
        ControlsTest::TearDown();
        if (menu)
            DestroyMenu(menu);
    }
    std::wstring Title(int index)
    {
        // TB_GETBUTTONTEXTW fills a zeroed 128-unit buffer, so a failed message yields an empty
        // string; index is a toolbar button index.
        wchar_t text[128] = {};
        SendMessageW(bar.GetHwnd(), TB_GETBUTTONTEXTW, index, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // Asks the toolbar control itself, so a test can compare the control's hot item with the bar's
    // own GetHotIndex.
    int HotItem() { return static_cast<int>(SendMessageW(bar.GetHwnd(), TB_GETHOTITEM, 0, 0)); }

    RecordingMenuBar bar;
    HMENU menu = nullptr;
};

}  // namespace

// The resource has four top-level items, the last of them longer than 31 characters, so its title
// keeps only the first 31. Button 1 carries the drop-down style. HasItem finds command ids inside
// the popups, and 4242 is an id the menu lacks.
TEST_F(MenuBarTest, EveryTopLevelItemBecomesATitleCutTo31Characters)
{
    ASSERT_EQ(bar.GetButtonCount(), 4);
    EXPECT_EQ(bar.GetItemCount(), 4);
    EXPECT_EQ(Title(0), L"&File");
    EXPECT_EQ(Title(2), L"&Help");
    EXPECT_EQ(Title(3), std::wstring(L"A menu title that runs well past thirty-one characters").substr(0, 31));
    EXPECT_TRUE(bar.GetButtonStyle(1) & BTNS_DROPDOWN);
    EXPECT_TRUE(bar.HasItem(ID_CTL_OPEN));
    EXPECT_FALSE(bar.HasItem(4242));
    bar.EnableItem(ID_CTL_EXIT, false);
    EXPECT_TRUE(bar.IsItemGrayed(ID_CTL_EXIT));
    bar.EnableItem(ID_CTL_EXIT, true);
    EXPECT_FALSE(bar.IsItemGrayed(ID_CTL_EXIT));
    // The type flags are read straight from the menu with MIIM_FTYPE, which shows that owner-draw
    // reached an item inside a submenu, not only the top-level ones.
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, ID_CTL_MORE, FALSE, &info));
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW);  // submenus are switched too
}

// With four titles, Left from index 0 wraps to 3 and Right from 3 wraps back to 0. The toolbar's
// hot item follows the bar's index.
TEST_F(MenuBarTest, LeftAndRightWrapAroundTheTitles)
{
    bar.SetHotItem(0);
    EXPECT_EQ(HotItem(), 0);
    bar.OnKeyDown(VK_LEFT);
    EXPECT_EQ(bar.GetHotIndex(), 3);
    EXPECT_EQ(HotItem(), 3);
    bar.OnKeyDown(VK_RIGHT);
    EXPECT_EQ(bar.GetHotIndex(), 0);
    bar.OnKeyDown(VK_RIGHT);
    EXPECT_EQ(bar.GetHotIndex(), 1);
}

TEST_F(MenuBarTest, KeyboardModeBeepsForAKeyThatIsNoMnemonic)
{
    Show();
    // The bar enters keyboard mode with the first title hot.
    bar.OnSysCommand(SC_KEYMENU, 0);  // Alt or F10 alone
    EXPECT_TRUE(bar.IsKeyboardMode());
    EXPECT_EQ(bar.GetHotIndex(), 0);
    // No title has Q as its access key. The key handler beeps once, while calling OpenByMnemonic
    // directly returns 0 without a beep, so the beep comes from the key handler and not from the
    // lookup. No popup opens.
    bar.OnKeyDown('Q');
    EXPECT_EQ(bar.beeps, 1);
    EXPECT_EQ(bar.OpenByMnemonic(L'Q'), 0);
    EXPECT_EQ(bar.beeps, 1);
    EXPECT_TRUE(bar.opened.empty());
    // Escape with no popup open leaves keyboard mode and clears the hot title to -1.
    bar.OnKeyDown(VK_ESCAPE);
    EXPECT_FALSE(bar.IsKeyboardMode());
    EXPECT_EQ(bar.GetHotIndex(), -1);
}

TEST_F(MenuBarTest, PopupsSwitchWithRightAndEscapeReturnsToTheBar)
{
    Show();
    bar.SetHotItem(0);
    // step tracks the run: 0 waits for the first popup, 1 waits for the second after Right, and 2
    // waits for the close after Escape. The driver's first callback runs on timer ticks inside the
    // popup's own message loop. The second ends the menu if 4000 ms pass.
    int step = 0;
    TimerDriver driver(
        [&] {
            // When no popup is open, the driver finishes only once Escape was sent. Before the
            // first popup appears it returns false and keeps polling.
            if (!bar.IsPopupOpen())
                return step == 2;
            if (step == 0 && bar.opened.size() == 1) {
                // Keys are posted to the bar's window rather than sent, so they arrive through the
                // menu loop the way a user's keys do.
                PostMessageW(bar.GetHwnd(), WM_KEYDOWN, VK_RIGHT, 0);
                step = 1;
            } else if (step == 1 && bar.opened.size() == 2) {
                PostMessageW(bar.GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
                step = 2;
            }
            return false;
        },
        [&] { EndMenu(); }, 4000);
    // The popup is opened by a posted message, so it starts from the message loop. PumpMessages
    // then runs up to 200 rounds of 20 ms, stopping when the driver finishes or times out.
    PostMessageW(bar.GetHwnd(), NMenuBar::kOpenPopupMessage, 0, 0);
    for (int i = 0; i < 200 && !driver.Finished() && !driver.TimedOut(); ++i)
        PumpMessages(20);
    EXPECT_FALSE(driver.TimedOut());
    // Right closed the popup of title 0 and opened the one of title 1, so opened holds 0 and then
    // 1. Escape closed that popup but kept keyboard mode, with title 1 still hot.
    ASSERT_GE(bar.opened.size(), 2u);
    EXPECT_EQ(bar.opened[0], 0);
    EXPECT_EQ(bar.opened[1], 1);
    EXPECT_FALSE(bar.IsPopupOpen());
    EXPECT_TRUE(bar.IsKeyboardMode());
    EXPECT_EQ(bar.GetHotIndex(), 1);
}

TEST_F(MenuBarTest, RightOnASubmenuItemOpensItAndEscapeClosesOnlyThatSubmenu)
{
    Show();
    bar.SetHotItem(1);  // "Edit", whose first item opens a submenu
    int step = 0;
    std::vector<UINT> menuSelects;
    TimerDriver driver(
        [&] {
            if (!bar.IsPopupOpen())
                return step == 4;
            auto post = [&](UINT key) { PostMessageW(bar.GetHwnd(), WM_KEYDOWN, key, 0); };
            // A submenu is showing when the selected menu exists and differs from the bar's
            // current popup.
            const bool inSubmenu = bar.GetSelectedMenu() && bar.GetSelectedMenu() != bar.GetCurrentPopup();
            // Each branch posts one key and falls through to ++step. While a branch's condition is
            // not yet met, the lambda returns false without advancing and waits for the next tick.
            if (step == 0) {
                post(VK_DOWN);  // selects "More"
            } else if (step == 1 && bar.IsSubmenuSelected() && !inSubmenu) {
                post(VK_RIGHT);  // opens its submenu, no title change
            } else if (step == 2 && inSubmenu) {
                post(VK_ESCAPE);  // closes the submenu only
            } else if (step == 3 && !inSubmenu) {
                EXPECT_TRUE(bar.IsPopupOpen());
                post(VK_ESCAPE);  // closes the popup: back to the bar
            } else {
                return false;
            }
            ++step;
            return false;
        },
        [&] { EndMenu(); }, 4000);
    PostMessageW(bar.GetHwnd(), NMenuBar::kOpenPopupMessage, 0, 0);
    for (int i = 0; i < 200 && !driver.Finished() && !driver.TimedOut(); ++i)
        PumpMessages(20);
    EXPECT_FALSE(driver.TimedOut());
    // Only title 1's popup ever opened: Right on a submenu item opened the submenu instead of
    // moving to the next title, and the first Escape closed only that submenu.
    EXPECT_EQ(step, 4);
    ASSERT_EQ(bar.opened.size(), 1u);
    EXPECT_EQ(bar.opened[0], 1);
    EXPECT_TRUE(bar.IsKeyboardMode());
    EXPECT_EQ(bar.GetHotIndex(), 1);
}

TEST_F(MenuBarTest, SeparatorsMeasureSmallAndDrawALineFrom28)
{
    // Item id 0 is measured as a separator, 10 by 9 pixels. A real command item must measure wider
    // than 31 and at least 16 high.
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemID = 0;
    SendMessageW(bar.GetHwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
    EXPECT_EQ(measure.itemWidth, 10u);
    EXPECT_EQ(measure.itemHeight, 9u);
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = ID_CTL_OPEN;
    SendMessageW(bar.GetHwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_GT(item.itemWidth, 31u);
    EXPECT_GE(item.itemHeight, 16u);

    NImageBuffer picture;
    // The 200 by 9 picture is filled black, so any pixel the drawing left alone reads black. The
    // checks thus prove that the white and border pixels were painted.
    ASSERT_TRUE(picture.Create(200, 9, 24, RGB(0, 0, 0)));
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = 0;
    draw.hDC = picture.dc;
    draw.rcItem = {0, 0, 200, 9};
    ASSERT_TRUE(bar.DrawMenuItem(&draw, menu, 0, -1));
    // On the middle row the separator line covers x 28 onward (100 and 28 are border colour) while
    // x 27 is white. Pixel (25, 1) is also border colour.
    EXPECT_EQ(GetPixel(picture.dc, 100, 4), ctl::kMenuBorder);
    EXPECT_EQ(GetPixel(picture.dc, 28, 4), ctl::kMenuBorder);
    EXPECT_EQ(GetPixel(picture.dc, 27, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(picture.dc, 25, 1), ctl::kMenuBorder);
    // With ODT_BUTTON, DrawMenuItem returns false, so it handles menu items only.
    draw.CtlType = ODT_BUTTON;
    EXPECT_FALSE(bar.DrawMenuItem(&draw, menu, 0, -1));
}

TEST_F(MenuBarTest, DoubleClickInAMenuPostsTheSystemMenuDefaultCommand)
{
    // The hook posts to the main window, so the dialog is made main window and its system menu
    // gets SC_MOVE as the default item.
    app_.SetMainWindow(&dialog);
    HMENU systemMenu = GetSystemMenu(dialog_, FALSE);
    ASSERT_NE(systemMenu, nullptr);
    ASSERT_TRUE(SetMenuDefaultItem(systemMenu, SC_MOVE, FALSE));
    MSG drained{};
    // WM_SYSCOMMAND messages already queued for the dialog are drained, or the first check would
    // read one of them as the hook's post.
    while (PeekMessageW(&drained, dialog_, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
    }
    // Answers the command posted to the main window by one call of the hook, 0 for none.
    auto posted = [&](int code, UINT message) -> WPARAM {
        // The hook is called directly with a message aimed at the bar. The post is peeked with
        // PM_REMOVE, so each call sees only its own message.
        MSG msg{};
        msg.hwnd = bar.GetHwnd();
        msg.message = message;
        NMenuBar::DoubleClickFilterProc(code, 0, reinterpret_cast<LPARAM>(&msg));
        MSG out{};
        return PeekMessageW(&out, dialog_, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE) ? out.wParam : 0;
    };
    // Only a double-click under the MSGF_MENU filter posts the default command. The dialog-box
    // filter, or a single button press, posts nothing.
    EXPECT_EQ(posted(MSGF_MENU, WM_LBUTTONDBLCLK), static_cast<WPARAM>(SC_MOVE));
    EXPECT_EQ(posted(MSGF_DIALOGBOX, WM_LBUTTONDBLCLK), 0u);
    EXPECT_EQ(posted(MSGF_MENU, WM_LBUTTONDOWN), 0u);

    // Without a menu bar on the thread, without a main window or a default item: nothing.
    NThreadData* record = bar.GetThreadRecord();
    ASSERT_NE(record, nullptr);
    // Each later check removes one condition and restores it before the next, so each zero result
    // comes from a single missing piece.
    record->menuBar = nullptr;
    EXPECT_EQ(posted(MSGF_MENU, WM_LBUTTONDBLCLK), 0u);
    record->menuBar = &bar;
    app_.SetMainWindow(nullptr);
    EXPECT_EQ(posted(MSGF_MENU, WM_LBUTTONDBLCLK), 0u);
    app_.SetMainWindow(&dialog);
    // Passing -1 to SetMenuDefaultItem leaves the system menu with no default item.
    ASSERT_TRUE(SetMenuDefaultItem(systemMenu, static_cast<UINT>(-1), FALSE));
    EXPECT_EQ(posted(MSGF_MENU, WM_LBUTTONDBLCLK), 0u);
    // The main window is reset so the application keeps no pointer to the fixture's dialog after
    // the test.
    app_.SetMainWindow(nullptr);
}

TEST(MenuItemLayout, RightToLeftLanguagesSwapTheAlignments)
{
    const RECT item = {0, 0, 200, 20};
    const UINT base = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;
    // Left to right, the label runs from 32 to 196 and the shortcut is right-aligned and ends at
    // 196. Right to left, the two format flags swap, the shortcut still ends at 196 and the label
    // ends at 192. With the second argument false, the label ends at 186.
    MenuItemTextLayout ltr = LayOutMenuItemText(item, true, false);
    EXPECT_EQ(ltr.labelFormat, base);
    EXPECT_EQ(ltr.shortcutFormat, base | DT_RIGHT);
    EXPECT_EQ(ltr.label.left, 32);
    EXPECT_EQ(ltr.label.right, 196);
    EXPECT_EQ(ltr.shortcut.right, 196);
    MenuItemTextLayout rtl = LayOutMenuItemText(item, true, true);
    EXPECT_EQ(rtl.labelFormat, base | DT_RIGHT);
    EXPECT_EQ(rtl.shortcutFormat, base);
    EXPECT_EQ(rtl.shortcut.right, 196);
    EXPECT_EQ(rtl.label.right, 192);  // 4 in, 10 out again, 14 in
    MenuItemTextLayout plain = LayOutMenuItemText(item, false, true);
    EXPECT_EQ(plain.label.right, 186);
    EXPECT_TRUE(IsRightToLeftLanguage(L"he-il"));
    EXPECT_TRUE(IsRightToLeftLanguage(L"ar-sa"));
    EXPECT_TRUE(IsRightToLeftLanguage(L"fa-ir"));
    EXPECT_FALSE(IsRightToLeftLanguage(L"en-us"));
}

TEST(MenuItemsTest, SeparatorsAtTheEdgesOrDoubledAreRemoved)
{
    struct Case {
        const char* items;  // 's' a separator, 'i' an item
        const char* left;
    };
    // Separators are appended with id 0 and items with ids from 100 up, so reading an id of 0 back
    // marks a separator. Leading and trailing separators go and a doubled pair becomes one, so
    // "sis" leaves "i" and "ss" leaves nothing.
    const Case cases[] = {{"sii", "ii"}, {"iis", "ii"}, {"issi", "isi"}, {"sis", "i"}, {"ss", ""},
                          {"isi", "isi"}, {"", ""}};
    for (const Case& c : cases) {
        HMENU menu = CreatePopupMenu();
        UINT id = 100;
        for (const char* p = c.items; *p; ++p)
            AppendMenuW(menu, *p == 's' ? MF_SEPARATOR : MF_STRING, *p == 's' ? 0 : id++, L"item");
        RemoveStraySeparators(menu);
        std::string left;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            left += GetMenuItemID(menu, i) == 0 ? 's' : 'i';
        EXPECT_EQ(c.left, left) << c.items;
        DestroyMenu(menu);
    }
}

TEST(MenuItemsTest, AccessKeysAreFoundAndStrippedAsTheSystemReadsThem)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 100, L"&Open");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 101, L"Fish && &Chips");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 102, L"&Greyed");
    AppendMenuW(menu, MF_STRING, 103, L"\u00dc&ber");
    AppendMenuW(menu, MF_STRING, 104, L"No key");
    const struct {
        wchar_t key;
        int item;
    } keys[] = {{L'o', 0}, {L'O', 0}, {L'c', 2}, {L'f', -1}, {L'g', -1}, {L'B', 4}, {L'n', -1}, {0, -1}};
    for (const auto& k : keys)
        EXPECT_EQ(k.item, NMenuBar::FindItemByAccessKey(menu, k.key)) << static_cast<int>(k.key);
    EXPECT_EQ(-1, NMenuBar::FindItemByAccessKey(nullptr, L'o'));
    DestroyMenu(menu);

    const struct {
        const wchar_t* text;
        const wchar_t* plain;
    } texts[] = {{L"&File", L"File"}, {L"E&xit", L"Exit"}, {L"Fish && &Chips", L"Fish & Chips"}, {L"none", L"none"},
                 {L"end&", L"end"}, {L"", L""}};
    for (const auto& t : texts)
        EXPECT_EQ(std::wstring(t.plain), WithoutAccessKey(t.text)) << t.text;
    EXPECT_EQ(L"", WithoutAccessKey(nullptr));
}
