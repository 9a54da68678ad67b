// ComRef: owner of one reference to a COM object, released when the owner goes or takes another
// object. Move-only; nothing throws. Like the handle owners, Release gives the reference up
// without releasing it.
//
//     ComRef<IShellFolder> desktop;
//     if (FAILED(SHGetDesktopFolder(desktop.Put())))
//         return false;
//     desktop->ParseDisplayName(...);
#pragma once

template <typename Interface>
class ComRef {
public:
    ComRef() noexcept = default;
    // Takes over a reference the caller holds (null is fine).
    explicit ComRef(Interface* object) noexcept : m_object(object) {}
    ~ComRef() { Reset(); }

    ComRef(ComRef&& other) noexcept : m_object(other.Release()) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* Get() const noexcept { return m_object; }
    Interface* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Where a call that hands out a reference writes it; a reference held before is released.
    Interface** Put() noexcept
    {
        Reset();
        return &m_object;
    }
    // The same for calls that take a void** (CoCreateInstance, QueryInterface).
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // Releases the reference held, unless it is the one given, and keeps the given one.
    void Reset(Interface* object = nullptr) noexcept
    {
        Interface* const old = m_object;
        m_object = object;
        if (old && old != object)
            old->Release();
    }
    // Gives the reference up without releasing it; the owner is empty afterwards.
    Interface* Release() noexcept
    {
        Interface* const object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    Interface* m_object = nullptr;
};
