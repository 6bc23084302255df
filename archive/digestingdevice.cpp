#include "archive/digestingdevice.h"

DigestingDevice::DigestingDevice(QIODevice *target, QObject *parent)
    : QIODevice(parent)
    , m_target(target)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DigestingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 DigestingDevice::writeData(const char *data, qint64 maxSize)
{
    const qint64 written = m_target->write(data, maxSize);
    if (written > 0)
        m_digest.addData(QByteArray::fromRawData(data, int(written)));
    return written;
}
