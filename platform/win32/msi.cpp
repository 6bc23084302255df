#include "platform/msi.h"

#include "platform/win32/sdk.h"

#include <msi.h>

#include <string>

// msi.dll is not one of the DLLs that Windows always takes from the system
// folder (KnownDLLs): imported by the program, it would be looked for first
// beside the program, which a downloaded installer shares with whatever else
// was downloaded, elevated or not. So it is loaded by its full path in the
// system folder when first needed, and stays loaded.
namespace platform {

static_assert(platform::INSTALLSTATE_INVALIDARG == int(::INSTALLSTATE_INVALIDARG));
static_assert(platform::INSTALLSTATE_UNKNOWN == int(::INSTALLSTATE_UNKNOWN));
static_assert(platform::INSTALLSTATE_ADVERTISED == int(::INSTALLSTATE_ADVERTISED));
static_assert(platform::INSTALLSTATE_ABSENT == int(::INSTALLSTATE_ABSENT));
static_assert(platform::INSTALLSTATE_DEFAULT == int(::INSTALLSTATE_DEFAULT));

namespace {

using QueryProductStateFunction = ::INSTALLSTATE(WINAPI *)(const wchar_t *);
using GetProductInfoFunction
        = ::UINT(WINAPI *)(const wchar_t *, const wchar_t *, wchar_t *, ::DWORD *);

// The function of the system folder's msi.dll; null when it cannot be had.
::FARPROC msiFunction(const char *name)
{
    static const ::HMODULE msi = [] {
        wchar_t folder[MAX_PATH];
        const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return ::HMODULE();
        return ::LoadLibraryW((std::wstring(folder, length) + L"\\msi.dll").c_str());
    }();
    return msi ? ::GetProcAddress(msi, name) : nullptr;
}

template<typename Function> Function msiFunctionAs(const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(msiFunction(name)));
}

} // namespace

INSTALLSTATE MsiQueryProductStateW(const WCHAR *szProduct)
{
    static const auto query = msiFunctionAs<QueryProductStateFunction>("MsiQueryProductStateW");
    return query ? query(win32::wide(szProduct)) : INSTALLSTATE_UNKNOWN;
}

UINT MsiGetProductInfoW(const WCHAR *szProduct, const WCHAR *szAttribute, WCHAR *lpValueBuf,
                        DWORD *pcchValueBuf)
{
    static const auto get = msiFunctionAs<GetProductInfoFunction>("MsiGetProductInfoW");
    return get ? get(win32::wide(szProduct), win32::wide(szAttribute), win32::wide(lpValueBuf),
                     pcchValueBuf)
               : UINT(ERROR_BAD_CONFIGURATION);
}

} // namespace platform
