#include "platform/msi.h"

#include "platform/win32/sdk.h"

#include <msi.h>

namespace platform {

static_assert(platform::INSTALLSTATE_INVALIDARG == int(::INSTALLSTATE_INVALIDARG));
static_assert(platform::INSTALLSTATE_UNKNOWN == int(::INSTALLSTATE_UNKNOWN));
static_assert(platform::INSTALLSTATE_ADVERTISED == int(::INSTALLSTATE_ADVERTISED));
static_assert(platform::INSTALLSTATE_ABSENT == int(::INSTALLSTATE_ABSENT));
static_assert(platform::INSTALLSTATE_DEFAULT == int(::INSTALLSTATE_DEFAULT));

INSTALLSTATE MsiQueryProductStateW(const WCHAR *szProduct)
{
    return ::MsiQueryProductStateW(win32::wide(szProduct));
}

UINT MsiGetProductInfoW(const WCHAR *szProduct, const WCHAR *szAttribute, WCHAR *lpValueBuf,
                        DWORD *pcchValueBuf)
{
    return ::MsiGetProductInfoW(win32::wide(szProduct), win32::wide(szAttribute),
                                win32::wide(lpValueBuf), pcchValueBuf);
}

} // namespace platform
