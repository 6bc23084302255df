#include "files/handledevice.h"

#include "platform/files.h"

#include <limits>

namespace {

// One call moves at most this much, as a DWORD counts it.
constexpr qint64 MaxTransfer = std::numeric_limits<qint32>::max();

QString failure(const char *what)
{
    return QStringLiteral("%1 (error %2)").arg(QLatin1String(what)).arg(platform::GetLastError());
}

} // namespace

HandleDevice::HandleDevice(platform::HANDLE handle, QObject *parent)
    : QIODevice(parent)
    , m_handle(handle)
{ }

bool HandleDevice::open(OpenMode mode)
{
    return QIODevice::open(mode | Unbuffered);
}

qint64 HandleDevice::size() const
{
    platform::LONGLONG size = 0;
    return platform::GetFileSizeEx(m_handle, &size) ? size : 0;
}

bool HandleDevice::seek(qint64 position)
{
    if (!QIODevice::seek(position))
        return false;
    if (platform::SetFilePointerEx(m_handle, position, nullptr, platform::FILE_BEGIN))
        return true;
    setErrorString(failure("Cannot seek"));
    return false;
}

qint64 HandleDevice::readData(char *data, qint64 maxSize)
{
    platform::DWORD read = 0;
    if (platform::ReadFile(m_handle, data, platform::DWORD(qMin(maxSize, MaxTransfer)), &read))
        return read;
    setErrorString(failure("Cannot read"));
    return -1;
}

qint64 HandleDevice::writeData(const char *data, qint64 maxSize)
{
    platform::DWORD written = 0;
    if (platform::WriteFile(m_handle, data, platform::DWORD(qMin(maxSize, MaxTransfer)), &written))
        return written;
    setErrorString(failure("Cannot write"));
    return -1;
}
