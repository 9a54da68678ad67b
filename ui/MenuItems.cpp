/*
 * Works on Win32 menus by item position. It switches the owner-draw type bit through a whole menu
 * tree, inserts string items, and deletes separators that would show at an edge of a menu or next
 * to another separator. It also strips access-key markers from item text. SetMenuOwnerDraw and
 * RemoveStraySeparators both recurse into submenus.
 */
#include "ui/MenuItems.h"

int SetMenuOwnerDraw(HMENU menu, bool ownerDraw)
{
    const int count = GetMenuItemCount(menu);
    // With no submenus the result is this menu's own count; otherwise each submenu walked
    // overwrites it.
    int last = count;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        // Only the type is read and written back, so the ID, state, text and submenu of the item
        // stay untouched.
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        // Separators stay separators; the owner-draw bit is the one switched.
        info.fType = ownerDraw ? (info.fType | MFT_OWNERDRAW) : (info.fType & ~MFT_OWNERDRAW);
        SetMenuItemInfoW(menu, i, TRUE, &info);
        if (HMENU sub = GetSubMenu(menu, i))
            last = SetMenuOwnerDraw(sub, ownerDraw);
    }
    return last;
}

bool InsertMenuItemAt(HMENU menu, int position, UINT id, const wchar_t* text, bool ownerDraw)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    info.wID = id;
    info.dwTypeData = const_cast<wchar_t*>(text ? text : L"");
    info.fType = ownerDraw ? MFT_OWNERDRAW : 0;
    return InsertMenuItemW(menu, position, TRUE, &info) != FALSE;
}

namespace {

bool IsSeparator(HMENU menu, int position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    return GetMenuItemInfoW(menu, position, TRUE, &info) && (info.fType & MFT_SEPARATOR) && !info.hSubMenu;
}

}  // namespace

void RemoveStraySeparators(HMENU menu)
{
    if (!menu)
        return;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU sub = GetSubMenu(menu, i))
            RemoveStraySeparators(sub);
    }
    for (int i = 0; i < count;) {
        // A separator is stray when it is first, last, or directly followed by another separator;
        // IsSeparator leaves out items that carry a submenu. For example, [sep, A, sep, sep, B,
        // sep] becomes [A, sep, B].
        const bool stray = IsSeparator(menu, i) && (i == 0 || i == count - 1 || IsSeparator(menu, i + 1));
        if (stray && DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION)) {
            count = GetMenuItemCount(menu);
            i = i > 0 ? i - 1 : 0;  // the item before may now end the menu
        } else {
            ++i;
        }
    }
}

std::wstring WithoutAccessKey(const wchar_t* text)
{
    std::wstring plain;
    for (const wchar_t* p = text ? text : L""; *p; ++p) {
        if (*p == L'&') {
            // A lone '&' is dropped, and "&&" keeps one '&'. For example, "Save &As" gives "Save
            // As" and "A && B" gives "A & B"; a trailing '&' sees the terminator next and is
            // dropped.
            if (p[1] != L'&')
                continue;
            ++p;
        }
        plain += *p;
    }
    return plain;
}
