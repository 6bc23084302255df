#pragma once

#include "crypto/primitives.h"

#include <QIODevice>

// A write-only device that passes everything written to another device and
// takes its SHA-512 digest on the way, so an extracted file's digest costs
// no second read.
class DigestingDevice : public QIODevice
{
    Q_OBJECT

public:
    // target must be open for writing and outlive this device.
    explicit DigestingDevice(QIODevice *target, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    // The digest of all that was written (64 bytes).
    QByteArray digest() const { return m_digest.result(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QIODevice *const m_target;
    Crypto::Sha512 m_digest;
};
