/*
 * Exercises the RAII owners for Win32 handles and COM references. Each test makes real objects
 * through the API and hands them to an owner. It then asks the system whether the object still
 * exists after the owner is destroyed, reset, released or moved, using GetObjectType, IsMenu,
 * GetIconInfo, GetHandleInformation or a registry query. MakeFont and IsFont supply and probe GDI
 * fonts. Counted is a COM object whose count can be read directly, and HandOut adds a reference
 * the way an out-parameter call does. The selection tests rely on locals being destroyed in
 * reverse order of declaration.
 */
#include "base/HandleOwner.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/ComApartment.h"
#include "base/ComRef.h"
#include "base/GdiOwners.h"
#include "base/IconOwner.h"
#include "base/MenuOwner.h"
#include "base/SystemOwners.h"

namespace {

// Returns a new GDI font for the owners to hold. A negative lfHeight asks for a character height
// of 12 units rather than a cell height, and a null result would make the callers' IsFont checks
// fail.
HFONT MakeFont()
{
    LOGFONTW font = {};
    font.lfHeight = -12;
    wcscpy(font.lfFaceName, L"Liberation Sans");
    return CreateFontIndirectW(&font);
}

// GetObjectType answers 0 for a handle that is no longer a GDI object, so false here after an
// owner lets go means the font was deleted.
bool IsFont(HFONT font)
{
    return GetObjectType(font) == OBJ_FONT;
}

// A COM object that counts its references.
class Counted : public IUnknown {
public:
    // Answers no interface to every request, since the tests only read the reference count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release only count and never delete, because the test objects live on the stack;
    // the count starts at 1 for the test's own reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
};

// Stands for a call that hands out a new reference through its out-parameter.
HRESULT HandOut(Counted& object, IUnknown** out)
{
    // The AddRef before *out is written mirrors a call that returns an owned reference, so
    // references rises by one per call.
    object.AddRef();
    *out = &object;
    return S_OK;
}

}  // namespace

TEST(HandleOwnerTest, FreesTheHandleWhenItGoesOrTakesAnother)
{
    HFONT first = MakeFont();
    HFONT second = MakeFont();
    ASSERT_TRUE(IsFont(first) && IsFont(second));
    {
        FontOwner owner(first);
        EXPECT_EQ(owner.Get(), first);
        EXPECT_TRUE(owner);
        // Reset with the handle already held must not free it, or the owner would go on holding a
        // deleted font.
        owner.Reset(first);  // the same handle again: kept
        EXPECT_TRUE(IsFont(first));
        // Taking another handle deletes the one held before.
        owner.Reset(second);
        EXPECT_FALSE(IsFont(first));
        EXPECT_EQ(owner.Get(), second);
    }
    // Leaving the scope deletes whatever the owner holds last, here the second font.
    EXPECT_FALSE(IsFont(second));

    FontOwner empty;
    EXPECT_FALSE(empty);
    // On an empty owner Reset has nothing to free and the owner stays null.
    empty.Reset();  // nothing to free
    EXPECT_EQ(empty.Get(), nullptr);
}

TEST(HandleOwnerTest, ReleaseAndMoveHandOwnershipOn)
{
    HFONT font = MakeFont();
    FontOwner owner(font);
    // Release returns the handle and empties the owner without deleting, so the later Reset frees
    // nothing and the font lives on for source to take.
    EXPECT_EQ(owner.Release(), font);
    EXPECT_FALSE(owner);
    owner.Reset();
    ASSERT_TRUE(IsFont(font)) << "a released handle is not freed";

    FontOwner source(font);
    // The moved-from owner is left empty, so only one owner will delete the font.
    FontOwner moved(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(moved.Get(), font);
    HFONT other = MakeFont();
    FontOwner target(other);
    // Move assignment deletes the target's own handle, other, and then takes over font.
    target = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(IsFont(other)) << "the target's own handle goes";
    EXPECT_EQ(target.Get(), font);
    auto& self = target;
    // A move onto itself through a reference must keep the handle; freeing first would delete font
    // here.
    target = std::move(self);
    EXPECT_TRUE(IsFont(font)) << "moving onto itself keeps the handle";
}

TEST(HandleOwnerTest, MenusAndIconsAreDestroyed)
{
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, L"Item"));
    { MenuOwner owner(menu); }
    // IsMenu answers false once MenuOwner has destroyed the menu.
    EXPECT_FALSE(IsMenu(menu));

    // A 32 by 32 monochrome icon needs one bit per pixel: 32 bits make 4 bytes a row, times 32
    // rows gives the 128 bytes of each mask.
    const BYTE andMask[32 * 4] = {};
    const BYTE xorMask[32 * 4] = {};
    HICON icon = CreateIcon(nullptr, 32, 32, 1, 1, andMask, xorMask);
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    // GetIconInfo gives the caller bitmaps that the caller must delete; deleting them keeps the
    // test from leaking and leaves the icon itself alone.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    { IconOwner owner(icon); }
    // GetIconInfo fails once IconOwner has destroyed the icon.
    EXPECT_FALSE(GetIconInfo(icon, &info));

    ImageListOwner list(ImageList_Create(16, 16, ILC_COLOR32, 1, 1));
    ASSERT_TRUE(list);
    EXPECT_EQ(ImageList_GetImageCount(list.Get()), 0);
}

TEST(HandleOwnerTest, SelectionIsUndoneBeforeTheObjectGoes)
{
    MemoryDcOwner dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_FONT);
    HFONT kept;
    {
        // font is declared before selection, so selection goes first and puts the original font
        // back before FontOwner deletes this one; GDI does not delete an object still selected
        // into a device context.
        FontOwner font(MakeFont());
        kept = font.Get();
        ObjectSelection selection(dc.Get(), font.Get());
        EXPECT_TRUE(selection.Selected());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), font.Get());
    }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), original);
    EXPECT_FALSE(IsFont(kept)) << "deselected, so the delete succeeded";

    // Restore undoes the selection at once; the pen's Delete then tells that the delete worked.
    const HGDIOBJ originalPen = GetCurrentObject(dc.Get(), OBJ_PEN);
    PenOwner pen(CreatePen(PS_SOLID, 3, RGB(1, 2, 3)));
    ObjectSelection penSelection(dc.Get(), pen.Get());
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_PEN), pen.Get());
    // Restore puts the original pen back at once, so the pen can be deleted while penSelection is
    // still alive.
    penSelection.Restore();
    EXPECT_FALSE(penSelection.Selected());
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_PEN), originalPen);
    // Delete reports whether the deletion succeeded and empties the owner, so a second call has
    // nothing to delete.
    EXPECT_TRUE(pen.Delete());
    EXPECT_FALSE(pen);
    EXPECT_FALSE(pen.Delete()) << "nothing held";

    // A null object or a null device context selects nothing.
    ObjectSelection nothing(dc.Get(), nullptr);
    EXPECT_FALSE(nothing.Selected());
    ObjectSelection noDc(nullptr, original);
    EXPECT_FALSE(noDc.Selected());

    // A null window gives the device context of the whole screen, whose horizontal resolution is
    // positive.
    WindowDc screen(nullptr);
    EXPECT_TRUE(screen);
    EXPECT_GT(GetDeviceCaps(screen.Get(), HORZRES), 0);
}

TEST(HandleOwnerTest, KernelHandlesSearchesAndKeysAreClosedAndAFailedOpenIsNone)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DWORD flags = 0;
    { KernelHandleOwner owner(event); }
    // GetHandleInformation fails on a handle that KernelHandleOwner has closed.
    EXPECT_FALSE(GetHandleInformation(event, &flags)) << "closed";

    // A failed CreateFileW returns INVALID_HANDLE_VALUE rather than null; the owner counts that
    // value as holding nothing, whether from the constructor or from Reset.
    KernelHandleOwner missing(CreateFileW(L"Z:\\no\\such\\folder\\file.bin", GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(missing);
    missing.Reset(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(missing);

    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    WIN32_FIND_DATAW found = {};
    // The system folder holds more than one entry, so the search handle yields a second match.
    FindHandleOwner search(FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &found));
    ASSERT_TRUE(search);
    EXPECT_TRUE(FindNextFileW(search.Get(), &found));
    // A failed FindFirstFileW also returns INVALID_HANDLE_VALUE, which FindHandleOwner treats as
    // empty.
    FindHandleOwner none(FindFirstFileW(L"Z:\\no\\such\\folder\\*", &found));
    EXPECT_FALSE(none);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegistryKeyOwner keyOwner(key);
    DWORD subkeys = 0;
    EXPECT_EQ(RegQueryInfoKeyW(keyOwner.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Reset closes the key, so the same query on the raw handle afterwards fails.
    keyOwner.Reset();
    EXPECT_NE(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << "closed";

    LocalMemoryOwner memory(LocalAlloc(LMEM_FIXED, 16));
    EXPECT_TRUE(memory);
}

TEST(HandleOwnerTest, ComReferencesAreReleasedOnceAndReleaseOnlyGivesUp)
{
    Counted first, second;
    {
        ComRef<IUnknown> held;
        // Put hands the call the address of the held pointer; afterwards first has the test's
        // reference plus the held one, 2.
        ASSERT_EQ(HandOut(first, held.Put()), S_OK);
        EXPECT_EQ(first.references, 2u);
        // Put releases what was held before the call writes the new reference.
        ASSERT_EQ(HandOut(second, held.Put()), S_OK);
        EXPECT_EQ(first.references, 1u);
        EXPECT_EQ(second.references, 2u);

        // A move carries the reference over without AddRef or Release, so second stays at 2.
        ComRef<IUnknown> moved(std::move(held));
        EXPECT_FALSE(held);
        EXPECT_EQ(moved.Get(), &second);
        EXPECT_EQ(second.references, 2u);

        // Release hands the reference on without releasing it, as the handle owners do.
        IUnknown* given = moved.Release();
        EXPECT_FALSE(moved);
        EXPECT_EQ(second.references, 2u);
        // Reset takes given back; the second Reset with the same pointer neither adds nor releases
        // a reference.
        moved.Reset(given);
        moved.Reset(given);   // the same object again: still one reference
        EXPECT_EQ(second.references, 2u);
    }
    // Leaving the scope released second once (2 to 1); first had already been released by the
    // second Put.
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 1u);

    // A real object in the apartment: COM's task allocator.
    const ComApartment com;
    // CoGetMalloc runs while com is alive; allocator is declared after com, so it is released
    // before com is destroyed.
    ComRef<IMalloc> allocator;
    EXPECT_TRUE(SUCCEEDED(CoGetMalloc(1, allocator.Put())));
    EXPECT_TRUE(allocator);

    // TaskMemoryOwner holds a block from CoTaskMemAlloc and frees it when text goes.
    TaskMemoryOwner<wchar_t*> text(static_cast<wchar_t*>(CoTaskMemAlloc(16)));
    EXPECT_TRUE(text);
}
