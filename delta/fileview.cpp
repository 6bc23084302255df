#include "delta/fileview.h"

#include "platform/filemapping.h"
#include "platform/handle.h"

#include <limits>

FileView::~FileView()
{
    if (m_data)
        platform::UnmapViewOfFile(m_data);
}

bool FileView::map(platform::HANDLE file, Access access, qint64 size)
{
    Q_ASSERT(!m_data);
    m_size = size;
    if (size == 0)
        return true;
    // A view larger than the address space cannot be had.
    if (quint64(size) > quint64(std::numeric_limits<platform::SIZE_T>::max())) {
        m_error = platform::ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    const bool write = access == Access::Write;
    const platform::UniqueHandle mapping(platform::CreateFileMappingW(
            file, write ? platform::PAGE_READWRITE : platform::PAGE_READONLY, size));
    if (mapping)
        m_data = static_cast<char *>(platform::MapViewOfFile(
                mapping.get(), write ? platform::FILE_MAP_WRITE : platform::FILE_MAP_READ,
                platform::SIZE_T(size)));
    if (!m_data)
        m_error = platform::GetLastError();
    return m_data != nullptr;
}

void FileView::release(qint64 offset, qint64 length)
{
    if (m_data && length > 0)
        platform::VirtualUnlock(m_data + offset, platform::SIZE_T(length));
}

bool FileView::flush()
{
    return !m_data || platform::FlushViewOfFile(m_data, 0);
}
