#include "platform/sim/widebuffer.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

namespace {

// Returns the position after the terminator, where the next string of a list goes. Callers check
// beforehand that count + 1 units fit.
WCHAR *copyUnits(const QString &text, int count, WCHAR *buffer)
{
    std::memcpy(buffer, text.utf16(), sizeof(WCHAR) * std::size_t(count));
    buffer[count] = 0;
    return buffer + count + 1;
}

} // namespace

bool copyToBuffer(const QString &text, WCHAR *buffer, DWORD size)
{
    if (!buffer || DWORD(text.size()) + 1 > size)
        return false;
    copyUnits(text, text.size(), buffer);
    return true;
}

DWORD copyOrNeededSize(const QString &text, WCHAR *buffer, DWORD size)
{
    if (!copyToBuffer(text, buffer, size))
        return DWORD(text.size()) + 1;
    SetLastError(ERROR_SUCCESS);
    return DWORD(text.size());
}

DWORD copyTruncated(const QString &text, WCHAR *buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    // Example: "hello" with size 4 copies "hel" and returns 3.
    const int count = std::min(text.size(), int(std::min<DWORD>(size - 1, 0x7FFFFFFF)));
    copyUnits(text, count, buffer);
    return DWORD(count);
}

DWORD multiStringSize(const QStringList &texts)
{
    DWORD size = 1;
    for (const QString &text : texts)
        size += DWORD(text.size()) + 1;
    return size;
}

bool copyMultiString(const QStringList &texts, WCHAR *buffer, DWORD size)
{
    if (!buffer || multiStringSize(texts) > size)
        return false;
    for (const QString &text : texts)
        buffer = copyUnits(text, text.size(), buffer);
    *buffer = 0;
    return true;
}

} // namespace platform::sim
