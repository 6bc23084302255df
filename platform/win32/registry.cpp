/*
 * Passes registry calls to the SDK and returns their status codes unchanged, so a caller tests the
 * return value and not GetLastError. Strings go through win32::wide and file times through
 * sdkFileTime; both reinterpret the caller's own memory, so results land there without a copy. A
 * key that is opened or created belongs to the caller, who ends it with RegCloseKey.
 */
#include "platform/registry.h"

#include "platform/win32/sdk.h"

// advapi32's registry. The platform's predefined keys carry winreg.h's values.
namespace platform {

// The calls below hand HKEY pointers straight to the SDK as out parameters, which compiles only
// while both names mean the same type.
static_assert(std::is_same_v<platform::HKEY, ::HKEY>);
static_assert(std::is_same_v<platform::REGSAM, ::REGSAM>);
// FILETIME is a separate struct on each side, so only the size can be compared; the cast in
// sdkFileTime depends on it.
static_assert(sizeof(platform::FILETIME) == sizeof(::FILETIME));

namespace {

::FILETIME *sdkFileTime(platform::FILETIME *time)
{
    // Null stays null, so a caller that does not want the time can leave it out.
    return reinterpret_cast<::FILETIME *>(time);
}

} // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY *phkResult)
{
    return ::RegOpenKeyExW(hKey, win32::wide(lpSubKey), ulOptions, samDesired, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const void *lpSecurityAttributes, HKEY *phkResult,
                     DWORD *lpdwDisposition)
{
    // The security attributes are only read.
    auto *attributes
            = const_cast<SECURITY_ATTRIBUTES *>(static_cast<const SECURITY_ATTRIBUTES *>(lpSecurityAttributes));
    return ::RegCreateKeyExW(hKey, win32::wide(lpSubKey), Reserved, win32::wide(lpClass), dwOptions,
                             samDesired, attributes, phkResult, lpdwDisposition);
}

LONG RegCloseKey(HKEY hKey)
{
    return ::RegCloseKey(hKey);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, DWORD *lpcchClass, DWORD *lpReserved,
                      DWORD *lpcSubKeys, DWORD *lpcbMaxSubKeyLen, DWORD *lpcbMaxClassLen,
                      DWORD *lpcValues, DWORD *lpcbMaxValueNameLen, DWORD *lpcbMaxValueLen,
                      DWORD *lpcbSecurityDescriptor, FILETIME *lpftLastWriteTime)
{
    // Despite their prefix, lpcbMaxSubKeyLen and lpcbMaxValueNameLen count characters without the
    // terminating zero, while lpcbMaxValueLen counts bytes.
    return ::RegQueryInfoKeyW(hKey, win32::wide(lpClass), lpcchClass, lpReserved, lpcSubKeys,
                              lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen,
                              lpcbMaxValueLen, lpcbSecurityDescriptor,
                              sdkFileTime(lpftLastWriteTime));
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD *lpcchName, DWORD *lpReserved,
                   LPWSTR lpClass, DWORD *lpcchClass, FILETIME *lpftLastWriteTime)
{
    // lpcchName holds the buffer's capacity going in and the name's length coming out, so a loop
    // must set it again before each call.
    return ::RegEnumKeyExW(hKey, dwIndex, win32::wide(lpName), lpcchName, lpReserved,
                           win32::wide(lpClass), lpcchClass, sdkFileTime(lpftLastWriteTime));
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD *lpcchValueName,
                   DWORD *lpReserved, DWORD *lpType, BYTE *lpData, DWORD *lpcbData)
{
    return ::RegEnumValueW(hKey, dwIndex, win32::wide(lpValueName), lpcchValueName, lpReserved,
                           lpType, lpData, lpcbData);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD *lpReserved, DWORD *lpType,
                      BYTE *lpData, DWORD *lpcbData)
{
    return ::RegQueryValueExW(hKey, win32::wide(lpValueName), lpReserved, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE *lpData, DWORD cbData)
{
    // cbData counts bytes and, for text, includes the terminating zero: "ab" as REG_SZ takes 6.
    return ::RegSetValueExW(hKey, win32::wide(lpValueName), Reserved, dwType, lpData, cbData);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return ::RegDeleteValueW(hKey, win32::wide(lpValueName));
}

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved)
{
    return ::RegDeleteKeyExW(hKey, win32::wide(lpSubKey), samDesired, Reserved);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return ::RegDeleteKeyW(hKey, win32::wide(lpSubKey));
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    // Unlike the two calls above, this one also removes a key that still has subkeys.
    return ::RegDeleteTreeW(hKey, win32::wide(lpSubKey));
}

} // namespace platform
