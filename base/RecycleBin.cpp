#include "base/RecycleBin.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cwchar>
#include <string>

#include "base/ComApartment.h"
#include "base/ComRef.h"
#include "base/Log.h"

namespace {

bool Exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Watches the delete of one item: before the shell removes it, it says whether the item goes to
// the Recycle Bin; an item that would be deleted for good is stopped there.
class RecycleOnlySink : public IFileOperationProgressSink {
public:
    bool refused = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The sink lives on its caller's stack for the whole operation.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override
    {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE)
            return S_OK;
        refused = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

// The shell's file operation with the sink above. False when the system has none that works
// (then `result` is untouched).
bool RecycleWithFileOperation(const wchar_t* path, RecycleResult& result)
{
    ComRef<IFileOperation> operation;
    if (FAILED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, operation.PutVoid())))
        return false;
    const DWORD flags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    if (FAILED(operation->SetOperationFlags(flags | FOFX_RECYCLEONDELETE)) &&
        FAILED(operation->SetOperationFlags(flags)))
        return false;
    ComRef<IShellItem> item;
    if (FAILED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, item.PutVoid()))) {
        result = RecycleResult::failed;
        return true;
    }
    RecycleOnlySink sink;
    HRESULT hr = operation->DeleteItem(item.Get(), &sink);
    if (hr == E_NOTIMPL)
        return false;
    if (SUCCEEDED(hr))
        hr = operation->PerformOperations();
    if (hr == E_NOTIMPL)
        return false;
    if (sink.refused)
        result = RecycleResult::refused;
    else
        result = SUCCEEDED(hr) && !Exists(path) ? RecycleResult::recycled : RecycleResult::failed;
    return true;
}

// Without the file operation: only where the drive has a Recycle Bin, and with the shell told to
// ask rather than delete for good should it still find that it cannot recycle the file.
RecycleResult RecycleWithShellDelete(const wchar_t* path)
{
    wchar_t root[MAX_PATH];
    lstrcpynW(root, path, MAX_PATH);
    if (!PathStripToRootW(root))
        return RecycleResult::failed;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof(info);
    if (FAILED(SHQueryRecycleBinW(root, &info)))
        return RecycleResult::refused;

    std::wstring from(path);
    from.push_back(L'\0');  // the string's own NUL is the second one
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    const int error = SHFileOperationW(&operation);
    if (operation.fAnyOperationsAborted && Exists(path))
        return RecycleResult::refused;
    return error == 0 && !Exists(path) ? RecycleResult::recycled : RecycleResult::failed;
}

}  // namespace

RecycleResult MoveToRecycleBin(const wchar_t* path)
{
    // Only a whole, plain path: the shell would cut a longer one and expand wildcards.
    if (!path || !*path || wcslen(path) >= MAX_PATH || wcspbrk(path, L"*?") || PathIsRelativeW(path))
        return RecycleResult::failed;
    if (!Exists(path))
        return RecycleResult::failed;
    const ComApartment com(COINIT_DISABLE_OLE1DDE);
    RecycleResult result = RecycleResult::failed;
    if (!RecycleWithFileOperation(path, result))
        result = RecycleWithShellDelete(path);
    if (result == RecycleResult::refused)
        LogMessage(L"MoveToRecycleBin ... the Recycle Bin cannot take %s; it stays", path);
    return result;
}
