#pragma once

#include "platform/handle.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Flushes written files to the disk (FlushFileBuffers) on threads of its
// own while the extraction goes on writing the next ones, so that the wait
// for the disk overlaps the work instead of following each file: every file
// handed over is flushed there and then closed. At most a few files wait at
// a time; handing over one more waits for room.
class FileFlusher
{
public:
    FileFlusher();
    // Waits for the files handed over.
    ~FileFlusher();
    FileFlusher(const FileFlusher &) = delete;
    FileFlusher &operator=(const FileFlusher &) = delete;

    void flush(platform::UniqueHandle file);
    // Waits until every file handed over is flushed and closed; true when
    // each flush succeeded.
    [[nodiscard]] bool finish();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<platform::UniqueHandle> m_waiting;
    int m_flushing = 0;
    bool m_failed = false;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
