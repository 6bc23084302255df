#pragma once

#include <QByteArray>
#include <QIODevice>

// The end of an archive that streamed in, kept in memory from where its
// entries ended, so that its directory can be read from the very bytes that
// were fed (and hashed) rather than from a file that may have changed since.
// It reads as the whole archive: size() counts every byte that came, and a
// read of anything before the kept bytes fails and is remembered
// (readBeforeKept()), as the directory of an archive that can be followed
// begins where the entries ended.
class ArchiveTail : public QIODevice
{
    Q_OBJECT

public:
    // The bytes kept and the offset in the archive of the first of them.
    ArchiveTail(const QByteArray &kept, qint64 keptFrom, QObject *parent = nullptr);

    // Always unbuffered: a read takes its bytes from the kept ones at once.
    bool open(OpenMode mode) override { return QIODevice::open(mode | Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_keptFrom + m_kept.size(); }
    // Whether something before the kept bytes was asked for.
    bool readBeforeKept() const { return m_readBeforeKept; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const QByteArray m_kept;
    const qint64 m_keptFrom;
    bool m_readBeforeKept = false;
};
