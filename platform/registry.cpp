// RegKey: the same on every platform, built on the advapi32-shaped calls.
#include "platform/registry.h"

#include <utility>

namespace platform {

RegKey::RegKey(HKEY key)
    : m_key(key)
{ }

RegKey::RegKey(HKEY rootKey, const char16_t *subKey, REGSAM access)
{
    // The caller asks valid(); whoever needs the error code calls open().
    static_cast<void>(open(rootKey, subKey, access));
}

RegKey::RegKey(RegKey &&other) noexcept
    : m_key(other.take())
{ }

RegKey &RegKey::operator=(RegKey &&other) noexcept
{
    // Without this check a self-move would close the key and then take the null that close() left
    // behind.
    if (this != &other) {
        close();
        m_key = other.take();
    }
    return *this;
}

RegKey::~RegKey()
{
    close();
}

LONG RegKey::open(HKEY rootKey, const char16_t *subKey, REGSAM access)
{
    close();
    return RegOpenKeyExW(rootKey, subKey, 0, access, &m_key);
}

LONG RegKey::create(HKEY rootKey, const char16_t *subKey, REGSAM access, DWORD *disposition)
{
    close();
    return RegCreateKeyExW(rootKey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &m_key, disposition);
}

LONG RegKey::openKey(const char16_t *name, REGSAM access)
{
    // The subkey goes into a local because m_key is the parent the call needs, so the parent may
    // be closed only afterwards. A failed call closes it too, and the object no longer holds the
    // parent.
    HKEY subKey = nullptr;
    const LONG result = RegOpenKeyExW(m_key, name, 0, access, &subKey);
    close();
    m_key = subKey;
    return result;
}

LONG RegKey::createKey(const char16_t *name, REGSAM access)
{
    HKEY subKey = nullptr;
    const LONG result = RegCreateKeyExW(m_key, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &subKey, nullptr);
    close();
    m_key = subKey;
    return result;
}

void RegKey::close()
{
    // The member is nulled as the key is closed, so a second close() or the destructor finds
    // nothing to do.
    if (m_key)
        RegCloseKey(std::exchange(m_key, nullptr));
}

HKEY RegKey::take()
{
    return std::exchange(m_key, nullptr);
}

bool RegKey::hasValue(const char16_t *name) const
{
    // A value of any type counts, and every failure, not just a missing value, reads as false.
    return RegQueryValueExW(m_key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG RegKey::readValue(const char16_t *name, std::u16string *value) const
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a data buffer the call reports only the type and the size in bytes.
    LONG result = RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    // The extra unit makes room for an odd byte count: 5 bytes give 2 + 1 units, which hold 6. If
    // the value grows between the two calls, the second fails with ERROR_MORE_DATA and *value
    // stays as it was.
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(text.data()),
                              &size);
    if (result != ERROR_SUCCESS)
        return result;
    text.resize(size / sizeof(char16_t));
    // Stored strings need not end in NUL, and may end in more than one.
    const auto end = text.find(u'\0');
    // Everything from the first NUL on is dropped: 8 bytes holding "ab" and two NULs become 4
    // units, then 2. Text without a NUL is kept whole.
    if (end != std::u16string::npos)
        text.resize(end);
    *value = std::move(text);
    return ERROR_SUCCESS;
}

LONG RegKey::readValueDW(const char16_t *name, DWORD *value) const
{
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof(data);
    const LONG result
            = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size);
    // A longer value does not fit the buffer, but its type is known.
    const bool found = result == ERROR_SUCCESS || result == ERROR_MORE_DATA;
    // An 8-byte REG_QWORD arrives here as ERROR_MORE_DATA and is reported as a wrong type, as is a
    // REG_DWORD stored with only 2 bytes.
    if (found && (type != REG_DWORD || size != sizeof(data)))
        return ERROR_UNSUPPORTED_TYPE;
    if (result != ERROR_SUCCESS)
        return result;
    *value = data;
    return ERROR_SUCCESS;
}

LONG RegKey::readValue(const char16_t *name, void *data, DWORD *size, DWORD *type) const
{
    return RegQueryValueExW(m_key, name, nullptr, type, static_cast<BYTE *>(data), size);
}

LONG RegKey::writeValue(const char16_t *name, const char16_t *value)
{
    // A null value is stored as an empty string. The size below counts bytes with the NUL, so "ab"
    // is written as 6.
    const std::u16string text(value ? value : u"");
    return writeValue(name, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)), REG_SZ);
}

LONG RegKey::writeValue(const char16_t *name, DWORD value)
{
    return writeValue(name, &value, sizeof(value), REG_DWORD);
}

LONG RegKey::writeValue(const char16_t *name, const void *data, DWORD size, DWORD type)
{
    return RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE *>(data), size);
}

LONG RegKey::deleteValue(const char16_t *name)
{
    return RegDeleteValueW(m_key, name);
}

LONG RegKey::deleteKey(const char16_t *name)
{
    // A null name would empty this key itself instead of deleting a subkey.
    return RegDeleteTreeW(m_key, name);
}

LONG RegKey::deleteEmptyKey(const char16_t *name, REGSAM access)
{
    return RegDeleteKeyExW(m_key, name, access, 0);
}

} // namespace platform
