#pragma once

#include "files/handledevice.h"
#include "platform/handle.h"

#include <QString>

// A file read through one handle that nobody else can write, delete or
// rename while it is open (platform::OpenFileDenyingWrites): what is read
// through it at any time is the content it had when it was opened. A
// package's digest and its unpacking read through one LockedFile, so the
// package that is unpacked is the package that was checked.
class LockedFile : public HandleDevice
{
    Q_OBJECT

public:
    explicit LockedFile(const QString &fileName, QObject *parent = nullptr);

    QString fileName() const { return m_fileName; }

    // For reading only; any other mode fails.
    [[nodiscard]] bool open(OpenMode mode) override;
    void close() override;

private:
    QString m_fileName;
    platform::UniqueHandle m_handle;
};
