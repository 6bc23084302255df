#pragma once

#include "platform/types.h"

#include <string>

// The handle type of a registry key, declared at global scope like the other
// handle types (platform/types.h) so that it is ::HKEY under <windows.h>.
struct HKEY__;

// The Windows registry as advapi32 offers it: the same functions, inputs,
// constants and LONG error codes (the ERROR_* values of platform/types.h and
// those below), so the code above reads next to the Windows documentation.
// Wide strings are UTF-16 (char16_t); lengths marked "cch" count UTF-16
// units, lengths marked "cb" count bytes. String data (REG_SZ, REG_EXPAND_SZ)
// is UTF-16LE bytes including the terminating NUL.
namespace platform {

using REGSAM = DWORD;
using LPCWSTR = const WCHAR *;
using LPWSTR = WCHAR *;
using HKEY = HKEY__ *;

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The predefined keys; they need not be opened and closing them does nothing.
// Their values are LONGs widened with their sign, as winreg.h defines them.
inline HKEY const HKEY_CURRENT_USER
        = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE
        = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));

// Registry errors beyond the common ones. The simulated machine answers
// ERROR_REGISTRY_CORRUPT while its registry file does not parse and
// ERROR_REGISTRY_IO_FAILED when the file cannot be read, locked or written.
constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// Access rights (winnt.h).
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Options and dispositions of RegCreateKeyExW.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0000;
constexpr DWORD REG_OPTION_VOLATILE = 0x0001;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

[[nodiscard]] LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                 HKEY *phkResult);

// lpSecurityAttributes stands for LPSECURITY_ATTRIBUTES; pass nullptr.
[[nodiscard]] LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                   DWORD dwOptions, REGSAM samDesired,
                                   const void *lpSecurityAttributes, HKEY *phkResult,
                                   DWORD *lpdwDisposition);

LONG RegCloseKey(HKEY hKey);

[[nodiscard]] LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, DWORD *lpcchClass, DWORD *lpReserved,
                                    DWORD *lpcSubKeys, DWORD *lpcbMaxSubKeyLen,
                                    DWORD *lpcbMaxClassLen, DWORD *lpcValues,
                                    DWORD *lpcbMaxValueNameLen, DWORD *lpcbMaxValueLen,
                                    DWORD *lpcbSecurityDescriptor, FILETIME *lpftLastWriteTime);

[[nodiscard]] LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD *lpcchName,
                                 DWORD *lpReserved, LPWSTR lpClass, DWORD *lpcchClass,
                                 FILETIME *lpftLastWriteTime);

[[nodiscard]] LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                 DWORD *lpcchValueName, DWORD *lpReserved, DWORD *lpType,
                                 BYTE *lpData, DWORD *lpcbData);

[[nodiscard]] LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD *lpReserved,
                                    DWORD *lpType, BYTE *lpData, DWORD *lpcbData);

[[nodiscard]] LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                  const BYTE *lpData, DWORD cbData);

[[nodiscard]] LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes a key without subkeys; a key that has subkeys gives
// ERROR_ACCESS_DENIED. samDesired selects the registry view.
[[nodiscard]] LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Its type for the pointer GetProcAddress finds.
using RegDeleteKeyExWFunction
        = LONG(QUARV_WINAPI *)(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);

// RegDeleteKeyExW in the process's default view. Windows before Vista x64
// has only this one: callers find RegDeleteKeyExW at run time with
// GetProcAddress on "advapi32" (platform/modules.h).
[[nodiscard]] LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Deletes a key with all its subkeys and values; with a null lpSubKey, the
// subkeys and values of hKey itself.
[[nodiscard]] LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// An open registry key, closed when the object goes away; after Chromium's
// base::win::RegKey. Movable, not copyable.
//
// Error contract: every operation that talks to the registry returns the
// Win32 error code of the call it makes (ERROR_SUCCESS on success) and leaves
// its output parameters untouched on failure, except the raw readValue, which
// behaves exactly as RegQueryValueExW. A typed read of a value of another
// type gives ERROR_UNSUPPORTED_TYPE. Operations on an object without a key
// return ERROR_INVALID_HANDLE. Opening or creating through an object that
// already holds a key closes that key first, also when the call fails.
class RegKey
{
public:
    RegKey() = default;
    // Takes ownership of an open key.
    explicit RegKey(HKEY key);
    // Opens rootKey\subKey; check valid() or use open() for the error code.
    RegKey(HKEY rootKey, const char16_t *subKey, REGSAM access);
    RegKey(RegKey &&other) noexcept;
    RegKey &operator=(RegKey &&other) noexcept;
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;
    ~RegKey();

    [[nodiscard]] LONG open(HKEY rootKey, const char16_t *subKey, REGSAM access);
    // Creates the key (and missing parents) or opens it when it exists.
    [[nodiscard]] LONG create(HKEY rootKey, const char16_t *subKey, REGSAM access,
                              DWORD *disposition = nullptr);
    // Replaces this key by its subkey name, opened or created.
    [[nodiscard]] LONG openKey(const char16_t *name, REGSAM access);
    [[nodiscard]] LONG createKey(const char16_t *name, REGSAM access);

    void close();
    // Gives up ownership of the key without closing it.
    [[nodiscard]] HKEY take();
    HKEY handle() const { return m_key; }
    bool valid() const { return m_key != nullptr; }

    [[nodiscard]] bool hasValue(const char16_t *name) const;
    // Reads a REG_SZ or REG_EXPAND_SZ value as it is stored (not expanded),
    // without its terminating NUL.
    [[nodiscard]] LONG readValue(const char16_t *name, std::u16string *value) const;
    [[nodiscard]] LONG readValueDW(const char16_t *name, DWORD *value) const;
    // Raw access: as RegQueryValueExW.
    [[nodiscard]] LONG readValue(const char16_t *name, void *data, DWORD *size, DWORD *type) const;

    // Writes a REG_SZ value, including its terminating NUL.
    [[nodiscard]] LONG writeValue(const char16_t *name, const char16_t *value);
    [[nodiscard]] LONG writeValue(const char16_t *name, DWORD value);
    [[nodiscard]] LONG writeValue(const char16_t *name, const void *data, DWORD size, DWORD type);
    [[nodiscard]] LONG deleteValue(const char16_t *name);

    // Deletes the subkey name with everything below it.
    [[nodiscard]] LONG deleteKey(const char16_t *name);
    // Deletes the subkey name when it has no subkeys (ERROR_ACCESS_DENIED
    // otherwise), in the view given by access.
    [[nodiscard]] LONG deleteEmptyKey(const char16_t *name, REGSAM access = 0);

private:
    HKEY m_key = nullptr;
};

} // namespace platform
