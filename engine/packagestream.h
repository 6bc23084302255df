#pragma once

#include "archive/extractarchive.h"
#include "platform/types.h"
#include "transfer/partialdownload.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class InstallerHost;
class StreamExtraction;

// The package unpacked into the staging folder while it downloads, so that
// the version is on the disk when the last byte has come. It follows the
// download's file byte by byte as the digest takes it (DownloadObserver):
// the kept bytes of a resumed transfer as they are read again, then what
// arrives; when the file starts over, so does the unpacking, in an empty
// staging folder. The unpacking runs on a thread of its own, fed through a
// queue of a few MiB, so that the download's thread only receives and
// hashes; a full queue holds the download back. A failure while streaming
// is kept until the download's digest has decided, so that a package
// damaged on the way fails as one.
class PackageStream : public DownloadObserver
{
public:
    // The staging folder stagingName in the installation root.
    PackageStream(InstallerHost *host, const QString &installRoot, const QString &stagingName);
    // Stops the unpacking; what it unpacked stays until discard().
    ~PackageStream() override;
    PackageStream(const PackageStream &) = delete;
    PackageStream &operator=(const PackageStream &) = delete;

    void fileRestarted() override;
    void fileData(const QByteArray &data) override;

    QString stagingName() const { return m_stagingName; }

    // Waits until every byte that came is unpacked. Then: whether the
    // package could not be followed as it arrived (data before the archive,
    // say), so that it must be unpacked from the file.
    [[nodiscard]] bool needsTheFile();
    // Waits likewise. Then: whether finish() needs the package's file, its
    // digest checked again through the handle it reads: when it must be
    // unpacked from the file, or when the archive's directory was not kept
    // as it came. Otherwise every byte that finish() uses is one that the
    // download's digest took, in the same read, and the file is not read
    // again.
    [[nodiscard]] bool needsTheCheckedFile();
    // Puts the entries in place once the package, whole and checked, is
    // open in package (null when !needsTheCheckedFile()); false with the reason in *reason (for the log) and
    // the system's error code of the call that stopped it in *systemError
    // (0 when the archive did).
    [[nodiscard]] bool finish(QIODevice *package, const ExtractProgress &progress,
                              QList<ExtractedFile> *files, QString *reason,
                              platform::DWORD *systemError);
    // Removes what was unpacked, and the staging folder.
    void discard();

private:
    // Whether the pieces still queued are unpacked before the thread ends.
    enum class Rest { Unpacked, Dropped };
    void stopUnpacking(Rest rest);
    void unpack();

    InstallerHost *const m_host;
    const QString m_installRoot;
    const QString m_stagingName;
    std::unique_ptr<StreamExtraction> m_extraction; // the unpacking thread's while it runs
    std::thread m_unpacking;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_pieces;
    qint64 m_queuedBytes = 0;
    bool m_ending = false; // no more pieces come
    bool m_failed = false;
    QString m_reason;
    platform::DWORD m_systemError = 0;
};
