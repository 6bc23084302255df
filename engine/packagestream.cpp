#include "engine/packagestream.h"

#include "archive/streamextraction.h"
#include "base/logmessage.h"
#include "files/filetree.h"

PackageStream::PackageStream(InstallerHost *host, const QString &installRoot,
                             const QString &stagingName)
    : m_host(host)
    , m_installRoot(installRoot)
    , m_stagingName(stagingName)
{ }

PackageStream::~PackageStream() = default;

void PackageStream::fileRestarted()
{
    discard();
    m_extraction
            = std::make_unique<StreamExtraction>(m_installRoot + QLatin1Char('/') + m_stagingName);
}

void PackageStream::fileData(const QByteArray &data)
{
    if (m_failed || !m_extraction)
        return;
    if (!m_extraction->feed(data.constData(), data.size())) {
        m_failed = true;
        m_reason = m_extraction->errorString();
    }
}

bool PackageStream::needsTheFile() const
{
    return m_extraction && m_extraction->needsTheFile();
}

bool PackageStream::finish(QIODevice *package, const ExtractProgress &progress,
                           QList<ExtractedFile> *files, QString *reason)
{
    if (!m_extraction) {
        *reason = QStringLiteral("Nothing of the package was unpacked");
        return false;
    }
    if (m_failed) {
        *reason = m_reason;
        return false;
    }
    logMessage(m_host, "Unpacked %lld bytes of the package while it arrived",
               static_cast<long long>(m_extraction->bytesFed()));
    if (m_extraction->finish(package, progress, files))
        return true;
    *reason = m_extraction->errorString();
    return false;
}

void PackageStream::discard()
{
    m_extraction.reset();
    m_failed = false;
    m_reason.clear();
    if (!removeTree(m_installRoot, m_stagingName))
        logMessage(m_host, "Cannot remove '%s'",
                   qUtf8Printable(m_installRoot + QLatin1Char('/') + m_stagingName));
}
