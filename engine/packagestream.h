#pragma once

#include "archive/extractarchive.h"
#include "transfer/partialdownload.h"

#include <QString>

#include <memory>

class InstallerHost;
class StreamExtraction;

// The package unpacked into the staging folder while it downloads, so that
// the version is on the disk when the last byte has come. It follows the
// download's file byte by byte as the digest takes it (DownloadObserver):
// the kept bytes of a resumed transfer as they are read again, then what
// arrives; when the file starts over, so does the unpacking, in an empty
// staging folder. A failure while streaming is kept until the download's
// digest has decided, so that a package damaged on the way fails as one.
class PackageStream : public DownloadObserver
{
public:
    // The staging folder stagingName in the installation root.
    PackageStream(InstallerHost *host, const QString &installRoot, const QString &stagingName);
    ~PackageStream() override;
    PackageStream(const PackageStream &) = delete;
    PackageStream &operator=(const PackageStream &) = delete;

    void fileRestarted() override;
    void fileData(const QByteArray &data) override;

    QString stagingName() const { return m_stagingName; }

    // Whether the package could not be followed as it arrived (data before
    // the archive, say), so that it must be unpacked from the file.
    bool needsTheFile() const;

    // Puts the entries in place once the package, whole and checked, is
    // open in package; false with the reason in *reason (for the log).
    [[nodiscard]] bool finish(QIODevice *package, const ExtractProgress &progress,
                              QList<ExtractedFile> *files, QString *reason);
    // Removes what was unpacked, and the staging folder.
    void discard();

private:
    InstallerHost *const m_host;
    const QString m_installRoot;
    const QString m_stagingName;
    std::unique_ptr<StreamExtraction> m_extraction;
    bool m_failed = false;
    QString m_reason;
};
