#pragma once

#include "platform/types.h"

#include <utility>

// The part of COM (ole32) that the installer uses: per-thread initialisation,
// creating an in-process object by class id, and the IUnknown contract. The
// interfaces are C++ abstract classes with the methods, argument order and
// HRESULTs of the Windows ones.
namespace platform {

using LPCWSTR = const WCHAR *;
using LPCVOID = const void *;

struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

inline bool operator==(const GUID &a, const GUID &b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return error == 0 ? 0 : static_cast<HRESULT>((error & 0x0000FFFF) | 0x80070000);
}

constexpr IID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };

// Every interface derives from IUnknown; an object lives as long as
// references to it are held (AddRef/Release).
class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

constexpr IID IID_IStream = { 0x0000000C, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);

// A stream of bytes that an object is stored into, given by the caller: of
// IStream's methods the one storing needs. Write takes all of cb bytes or
// fails; pcbWritten (may be null) tells how many it took.
class IStream : public IUnknown
{
public:
    virtual HRESULT Write(const void *pv, ULONG cb, ULONG *pcbWritten) = 0;

protected:
    ~IStream() = default;
};

// Threading models of CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Initialises COM for the calling thread: S_OK the first time, S_FALSE when
// the thread already uses this model (still to be matched by
// CoUninitialize), RPC_E_CHANGED_MODE when it uses the other model (nothing
// to undo). pvReserved must be null.
[[nodiscard]] HRESULT CoInitializeEx(void *pvReserved, DWORD dwCoInit);

// Undoes one successful CoInitializeEx of the calling thread.
void CoUninitialize();

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Creates an object of the class and asks it for riid. CO_E_NOTINITIALIZED
// when the thread has not initialised COM, REGDB_E_CLASSNOTREG for a class
// this system does not offer.
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext,
                                       REFIID riid, void **ppv);

// Frees memory that a COM or shell call handed to the caller (such as the
// path of SHGetKnownFolderPath); null is allowed.
void CoTaskMemFree(void *pv);

// Holds one reference to a COM interface and releases it when it goes away.
template<typename T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(ComPtr &&other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    { }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        reset();
        m_pointer = std::exchange(other.m_pointer, nullptr);
        return *this;
    }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ~ComPtr() { reset(); }

    T *get() const { return m_pointer; }
    T *operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The out-parameter for CoCreateInstance and QueryInterface; releases
    // what was held before.
    void **put()
    {
        reset();
        return reinterpret_cast<void **>(&m_pointer);
    }

    void reset()
    {
        if (m_pointer)
            std::exchange(m_pointer, nullptr)->Release();
    }

private:
    T *m_pointer = nullptr;
};

} // namespace platform
