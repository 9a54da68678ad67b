// ComApartment: COM on the calling thread for the lifetime of the object, in a single-threaded
// apartment (with further CoInitializeEx flags when given). A thread that already runs in
// another apartment keeps it (COM works there as well) and is not uninitialised here.
//
//     const ComApartment com;   // declared before every ComRef of the scope
#pragma once

#include <objbase.h>

class ComApartment {
public:
    explicit ComApartment(DWORD extraFlags = 0) noexcept
        : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | extraFlags))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when COM could not be started here (another apartment kind, for one).
    bool Started() const noexcept { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};
