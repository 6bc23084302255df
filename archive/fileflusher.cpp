#include "archive/fileflusher.h"

#include "platform/files.h"

namespace {

// Flushes that wait on the disk at once: a file system commits its journal
// for several at a time.
constexpr int flushThreads = 8;
constexpr std::size_t maxWaitingFiles = 64;

} // namespace

FileFlusher::FileFlusher(platform::HANDLE folder)
    : m_volume(platform::OpenVolumeForFlushing(folder))
{
    if (m_volume)
        return;
    for (int i = 0; i < flushThreads; ++i)
        m_threads.emplace_back([this] { work(); });
}

FileFlusher::~FileFlusher()
{
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void FileFlusher::flush(platform::UniqueHandle file)
{
    if (m_volume)
        return; // closed here; the volume's flush in finish() covers it
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this] { return m_waiting.size() < maxWaitingFiles; });
    m_waiting.push_back(std::move(file));
    locker.unlock();
    m_changed.notify_all();
}

bool FileFlusher::finish()
{
    if (m_volume)
        return platform::FlushFileBuffers(m_volume.get());
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this] { return m_waiting.empty() && m_flushing == 0; });
    return !m_failed;
}

void FileFlusher::work()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    for (;;) {
        m_changed.wait(locker, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_waiting.empty())
            return;
        platform::UniqueHandle file = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_flushing;
        locker.unlock();
        m_changed.notify_all();
        const bool flushed = platform::FlushFileBuffers(file.get());
        file.reset();
        locker.lock();
        m_failed = m_failed || !flushed;
        --m_flushing;
        m_changed.notify_all();
    }
}
