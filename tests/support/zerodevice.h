#pragma once

#include <QIODevice>

#include <cstring>

// Endless zeros, read as a stream: a large entry that never sits in memory.
class ZeroDevice : public QIODevice
{
public:
    explicit ZeroDevice(qint64 size)
        : m_left(size)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_left);
        memset(data, 0, size_t(n));
        m_left -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_left;
};
