// A delta update: when the chosen package names a delta from a complete
// installed version, the delta is downloaded and the new version built from
// it and that version's files in the staging folder, which the install steps
// then take as they take an unpacked package. Anything that goes wrong on
// the way falls back to the full package in the same run.
#include "engine/installermanager_p.h"

#include "base/installerhost.h"
#include "base/logmessage.h"
#include "crypto/primitives.h"
#include "delta/installedfiles.h"
#include "engine/deltadownload.h"
#include "engine/versionfolders.h"
#include "files/filetree.h"
#include "values/installationdocument.h"

#include <QFileInfo>
#include <QMutexLocker>

bool InstallerManagerPrivate::startDeltaUpdate()
{
    if (deltaTried)
        return false;
    deltaTried = true;
    const QList<Model::RemoteFile> deltas = productFile.deltas();
    if (deltas.isEmpty())
        return false;
    QList<Model::InstalledVersion> installed;
    {
        QMutexLocker locker(&mutex);
        installed = installations;
    }
    // The newest complete version that a delta starts from; the scan has
    // left damaged ones out already.
    for (auto version = installed.crbegin(); version != installed.crend(); ++version) {
        for (const Model::RemoteFile &delta : deltas) {
            if (!(delta.version() == version->version()))
                continue;
            const QJsonObject document = Model::readInstallationDocument(
                    version->path() + QStringLiteral("/package.json"));
            deltaBase = { version->version().toString(), version->path(),
                          Delta::installedFiles(document) };
            if (deltaBase.files.isEmpty()) {
                logMessage(host, "No delta update from '%s': it has no installed file list",
                           qUtf8Printable(version->path()));
                return false;
            }
            chosenDelta = delta;
            break;
        }
        if (!chosenDelta.isNull())
            break;
    }
    if (chosenDelta.isNull()) {
        logMessage(host, "No delta from an installed version; downloading the full package");
        return false;
    }
    const QString path = tempFolder + QLatin1Char('/') + chosenDelta.fileName();
    logMessage(host, "Updating %s with the delta '%s'", qUtf8Printable(deltaBase.version),
               qUtf8Printable(path));
    if (!deltaFetch) {
        deltaFetch = newFetch([this] { deltaDownload->start(); });
        deltaFetch->setStallTimeout(packageFetch->stallTimeout());
    }
    deltaDownload = std::make_unique<DeltaDownload>(host, deltaFetch, path, chosenDelta.url(),
                                                    chosenDelta.sha512(), chosenDelta.size());
    connect(deltaDownload.get(), &DeltaDownload::progressed, this,
            &InstallerManagerPrivate::onDownloadProgress);
    connect(deltaDownload.get(), &DeltaDownload::downloaded, this,
            &InstallerManagerPrivate::applyDownloadedDelta);
    connect(deltaDownload.get(), &DeltaDownload::failed, this,
            &InstallerManagerPrivate::fallBackToPackage);
    deltaDownload->start();
    return true;
}

void InstallerManagerPrivate::applyDownloadedDelta()
{
    const QString path = deltaDownload->path();
    // Read through one handle that nobody can change, whose digest is
    // checked first: the file lay in the temporary folder meanwhile.
    LockedFile delta(path);
    Crypto::Sha512 hash;
    if (!delta.open(QIODevice::ReadOnly) || !hash.addData(&delta) || !delta.seek(0)) {
        fallBackToPackage(QStringLiteral("'%1' cannot be read").arg(path));
        return;
    }
    if (hash.result() != chosenDelta.sha512()) {
        fallBackToPackage(
                QStringLiteral("'%1' is not the delta that was downloaded and checked").arg(path));
        return;
    }
    // What a killed run left goes first, this version's staging folder too.
    removeLeftovers();
    const QString stagingName = stagingFolderName(QFileInfo(instructions.appPath()).fileName());
    const QString stagingPath = installRoot + QLatin1Char('/') + stagingName;
    logMessage(host, "Building '%s' from the delta and '%s'", qUtf8Printable(stagingPath),
               qUtf8Printable(deltaBase.folder));
    QString reason;
    QList<ExtractedFile> files;
    const bool applied = Delta::applyDelta(
            &delta, deltaBase, instructions.appVersion().toString(), stagingPath,
            [this](const QString &file, int index, int total) {
                emit q->progressed(index, total);
                emit q->statusMessage(InstallerManager::tr("Extracting file %1").arg(file));
            },
            &reason, &files);
    delta.close();
    if (!applied) {
        if (!removeTree(installRoot, stagingName))
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(stagingPath));
        fallBackToPackage(reason);
        return;
    }
    logMessage(host, "Built %d files from the delta", int(files.size()));
    builtStagingName = stagingName;
    builtFiles = files;
    // Deleted once its signal is delivered.
    deltaDownload.release()->deleteLater();
    installFiles();
}

void InstallerManagerPrivate::fallBackToPackage(const QString &reason)
{
    logMessage(host, "Delta update not used: %s; downloading the full package",
               qUtf8Printable(reason));
    // Deleted once its signal is delivered.
    deltaDownload.release()->deleteLater();
    emit q->statusMessage(InstallerManager::tr("Downloading the full package"));
    emit q->progressed(0, 100);
    emit q->downloadProgressed(0, 0);
    download();
}

bool InstallerManagerPrivate::takeBuiltVersion(const QString &stagingName,
                                               QList<ExtractedFile> *files)
{
    if (builtStagingName.isEmpty())
        return false;
    if (builtStagingName != stagingName)
        return false;
    *files = builtFiles;
    return true;
}
