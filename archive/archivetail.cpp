#include "archive/archivetail.h"

#include <cstring>

ArchiveTail::ArchiveTail(const QByteArray &kept, qint64 keptFrom, QObject *parent)
    : QIODevice(parent)
    , m_kept(kept)
    , m_keptFrom(keptFrom)
{ }

qint64 ArchiveTail::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos() - m_keptFrom;
    if (at < 0) {
        m_readBeforeKept = true;
        setErrorString(QStringLiteral("Only the end of the archive was kept"));
        return -1;
    }
    const qint64 size = qBound<qint64>(0, m_kept.size() - at, maxSize);
    // An empty read may come with no buffer at all, and a position past the
    // end has no byte to point at.
    if (size > 0)
        std::memcpy(data, m_kept.constData() + at, std::size_t(size));
    return size;
}

qint64 ArchiveTail::writeData(const char *, qint64)
{
    return -1;
}
