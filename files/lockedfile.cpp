#include "files/lockedfile.h"

#include "files/filetree.h"
#include "platform/files.h"

#include <QDir>

LockedFile::LockedFile(const QString &fileName, QObject *parent)
    : HandleDevice(nullptr, parent)
    , m_fileName(fileName)
{ }

bool LockedFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ~Unbuffered) != ReadOnly) {
        setErrorString(QStringLiteral("The file can only be opened once, for reading"));
        return false;
    }
    const QString native = QDir::toNativeSeparators(m_fileName);
    m_handle.reset(platform::OpenFileDenyingWrites(platformText(native)));
    if (!m_handle) {
        setErrorString(
                QStringLiteral("Cannot open %1 (error %2)").arg(native).arg(platform::GetLastError()));
        return false;
    }
    setHandle(m_handle.get());
    return HandleDevice::open(mode);
}

void LockedFile::close()
{
    HandleDevice::close();
    setHandle(nullptr);
    m_handle.reset();
}
