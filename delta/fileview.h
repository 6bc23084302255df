#pragma once

#include "platform/types.h"

#include <QtGlobal>

// A view of a whole open file (platform/filemapping.h), to read it or to
// write it, unmapped when it goes. An empty file has an empty view, with no
// mapping behind it.
class FileView
{
public:
    enum class Access { Read, Write };

    FileView() = default;
    ~FileView();
    FileView(const FileView &) = delete;
    FileView &operator=(const FileView &) = delete;

    // Maps the file, which must be open for reading (Read) or for reading
    // and writing (Write) and size bytes long; for Write it is made that
    // long first. False with the platform's error in error().
    [[nodiscard]] bool map(platform::HANDLE file, Access access, qint64 size);

    char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    platform::DWORD error() const { return m_error; }

    // Takes the pages that hold [offset, offset + length) out of the
    // process's resident memory; they come back when they are touched.
    void release(qint64 offset, qint64 length);
    // Starts writing the view's changes to the file, for the file's flush.
    [[nodiscard]] bool flush();

private:
    char *m_data = nullptr;
    qint64 m_size = 0;
    platform::DWORD m_error = 0;
};
