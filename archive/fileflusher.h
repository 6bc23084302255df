#pragma once

#include "platform/handle.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Puts written files on the disk before they count as written. Where the
// system lets this process flush the volume of the folder they are written
// in (platform::OpenVolumeForFlushing), each file is closed at once and one
// flush of the volume at the end does it for all. Elsewhere each file is
// flushed (FlushFileBuffers) on threads of the flusher's own while the
// extraction goes on writing the next ones, so that the wait for the disk
// overlaps the work instead of following each file, and then closed; at
// most a few files wait at a time, and handing over one more waits for
// room.
class FileFlusher
{
public:
    // folder: an open folder handle on the volume that the files are
    // written to.
    explicit FileFlusher(platform::HANDLE folder);
    // Waits for the files handed over.
    ~FileFlusher();
    FileFlusher(const FileFlusher &) = delete;
    FileFlusher &operator=(const FileFlusher &) = delete;

    void flush(platform::UniqueHandle file);
    // Waits until every file handed over is on the disk and closed; true
    // when each flush succeeded.
    [[nodiscard]] bool finish();

private:
    void work();

    const platform::UniqueHandle m_volume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<platform::UniqueHandle> m_waiting;
    int m_flushing = 0;
    bool m_failed = false;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
