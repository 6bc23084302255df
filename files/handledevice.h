#pragma once

#include "platform/types.h"

#include <QIODevice>

// A QIODevice over an open file handle of platform/files.h, which it reads,
// writes and seeks without a buffer of its own, so the handle's position is
// always the device's. It does not own the handle.
class HandleDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit HandleDevice(platform::HANDLE handle = nullptr, QObject *parent = nullptr);

    [[nodiscard]] bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    [[nodiscard]] bool seek(qint64 position) override;

protected:
    void setHandle(platform::HANDLE handle) { m_handle = handle; }
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    platform::HANDLE m_handle;
};
