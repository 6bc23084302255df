#include "engine/packagestream.h"

#include "archive/streamextraction.h"
#include "base/logmessage.h"
#include "files/filetree.h"

namespace {

// Bytes that may wait for the unpacking before the download waits for it.
constexpr qint64 maxQueuedBytes = 4 * 1024 * 1024;

} // namespace

PackageStream::PackageStream(InstallerHost *host, const QString &installRoot,
                             const QString &stagingName)
    : m_host(host)
    , m_installRoot(installRoot)
    , m_stagingName(stagingName)
{ }

PackageStream::~PackageStream()
{
    stopUnpacking(Rest::Dropped);
}

void PackageStream::fileRestarted()
{
    discard();
    m_extraction
            = std::make_unique<StreamExtraction>(m_installRoot + QLatin1Char('/') + m_stagingName);
    m_ending = false;
    m_unpacking = std::thread([this] { unpack(); });
}

void PackageStream::fileData(const QByteArray &data)
{
    if (!m_unpacking.joinable())
        return;
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this] { return m_queuedBytes < maxQueuedBytes || m_failed; });
    if (m_failed)
        return;
    m_pieces.push_back(data);
    m_queuedBytes += data.size();
    m_changed.notify_all();
}

void PackageStream::unpack()
{
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock<std::mutex> locker(m_mutex);
            m_changed.wait(locker, [this] { return !m_pieces.empty() || m_ending; });
            if (m_pieces.empty())
                return;
            piece = m_pieces.front();
            m_pieces.pop_front();
            m_queuedBytes -= piece.size();
            m_changed.notify_all();
        }
        if (!m_extraction->feed(piece.constData(), piece.size())) {
            const std::lock_guard<std::mutex> locker(m_mutex);
            m_failed = true;
            m_reason = m_extraction->errorString();
            m_systemError = m_extraction->systemError();
            m_pieces.clear();
            m_queuedBytes = 0;
            m_changed.notify_all();
            return;
        }
    }
}

void PackageStream::stopUnpacking(Rest rest)
{
    if (!m_unpacking.joinable())
        return;
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_ending = true;
        if (rest == Rest::Dropped) {
            m_pieces.clear();
            m_queuedBytes = 0;
        }
        m_changed.notify_all();
    }
    m_unpacking.join();
}

bool PackageStream::needsTheFile()
{
    stopUnpacking(Rest::Unpacked);
    return m_extraction && m_extraction->needsTheFile();
}

bool PackageStream::needsTheCheckedFile()
{
    if (needsTheFile() || !m_extraction)
        return true;
    // A failure is final: the file would change nothing.
    return !m_failed && !m_extraction->keptDirectory();
}

bool PackageStream::finish(QIODevice *package, const ExtractProgress &progress,
                           QList<ExtractedFile> *files, QString *reason,
                           platform::DWORD *systemError)
{
    stopUnpacking(Rest::Unpacked);
    *systemError = 0;
    if (!m_extraction) {
        *reason = QStringLiteral("Nothing of the package was unpacked");
        return false;
    }
    if (m_failed) {
        *reason = m_reason;
        *systemError = m_systemError;
        return false;
    }
    logMessage(m_host, "Unpacked %lld bytes of the package while it arrived",
               static_cast<long long>(m_extraction->bytesFed()));
    if (m_extraction->finish(package, progress, files))
        return true;
    *reason = m_extraction->errorString();
    *systemError = m_extraction->systemError();
    return false;
}

void PackageStream::discard()
{
    stopUnpacking(Rest::Dropped);
    m_extraction.reset();
    m_failed = false;
    m_reason.clear();
    m_systemError = 0;
    m_pieces.clear();
    m_queuedBytes = 0;
    if (!removeTree(m_installRoot, m_stagingName))
        logMessage(m_host, "Cannot remove '%s'",
                   qUtf8Printable(m_installRoot + QLatin1Char('/') + m_stagingName));
}
