// The package's way into the temporary folder: reused from an earlier run
// when its digest is right, else downloaded, written and hashed as it arrives.
#include "engine/installermanager_p.h"

#include "base/datasize.h"
#include "base/logmessage.h"
#include "crypto/primitives.h"
#include "engine/errorcause.h"
#include "files/filetree.h"
#include "system/userfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkReply>

namespace {

// Bytes a package reply may hold before they are written out.
constexpr qint64 receiveBufferSize = 1024 * 1024;
// Bytes taken from the reply and written at a time.
constexpr qint64 receiveChunkSize = 64 * 1024;

const char checksumName[] = "SHA512";

} // namespace

bool InstallerManagerPrivate::ensureTempFolder()
{
    if (productName.isEmpty())
        return false;
    if (tempFolder.isEmpty())
        tempFolder = subfolder(resolvedFolder(tempFolderPath()),
                               productName + QStringLiteral("-installer"));
    if (tempFolder.isEmpty())
        return false;
    // Asked again each time: a folder that could not be made before may be
    // possible now, and one that vanished is made anew; never through a link.
    return makeFolders(tempFolder);
}

bool InstallerManagerPrivate::ensureTempFolderOrReport()
{
    if (ensureTempFolder())
        return true;
    emit q->failed(fileStepError(InstallerError::Kind::DownloadNotWritable, tempFolder,
                                 platform::GetLastError()));
    return false;
}

QString InstallerManagerPrivate::archivePath() const
{
    return tempFolder + QLatin1Char('/') + productFile.fileName();
}

bool InstallerManagerPrivate::findCachedArchive()
{
    logMessage(host, "Checking if file is already downloaded");
    if (productFile.isNull() || tempFolder.isEmpty() || !QFileInfo(tempFolder).isDir()) {
        logMessage(host, "File is null or temp path doesn't exist");
        return false;
    }
    const QString path = archivePath();
    if (!QFileInfo::exists(path)) {
        logMessage(host, "File '%s' wasn't found in temporary folder", qUtf8Printable(path));
        return false;
    }
    logMessage(host, "File '%s' was found in temporary folder", qUtf8Printable(path));
    logMessage(host, "Installer already downloaded. Verifying checksum");
    if (openCheckedPackage(Failure::Silent))
        return true;
    QFile::remove(path);
    return false;
}

void InstallerManagerPrivate::download()
{
    if (state > EngineState::Downloading)
        return;
    state = EngineState::Downloading;
    dropPackageStream();
    if (findCachedArchive()) {
        installFiles();
        return;
    }
    if (!ensureTempFolderOrReport())
        return;
    if (startDeltaUpdate())
        return;
    const QString path = archivePath();
    logMessage(host, "Writing setup archive to disk '%s'", qUtf8Printable(path));
    receiver = std::make_unique<PartialDownload>(path, productFile.url(), productFile.sha512());
    streamPackage();
    if (!receiver->open()) {
        logMessage(host, "Cannot open '%s' for writing", qUtf8Printable(receiver->partialPath()));
        const InstallerError error = fileStepError(InstallerError::Kind::PartialFileNotOpened,
                                                   tempFolder, receiver->systemError());
        receiver.reset();
        emit q->failed(error);
        return;
    }
    if (receiver->keptSize() > 0) {
        logMessage(host, "Asking for the rest of '%s' from %lld bytes", qUtf8Printable(path),
                   static_cast<long long>(receiver->keptSize()));
    }
    // The manifest's size of the package bounds what is taken, and how
    // long it may take; a resumed answer's limit follows once it is known.
    packageFetch->setSizeLimit(productFile.size());
    packageFetch->setExpectedSize(productFile.size());
    QNetworkReply *reply = packageFetch->send(productFile.url(), receiver->requestHeaders());
    emit q->downloadProgressed(receiver->keptSize(), 0);
    transfer = PackageTransfer::Requested;
    reply->setReadBufferSize(receiveBufferSize);
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this, reply] { takePackageAnswer(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            &InstallerManagerPrivate::onDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receivePackageData(reply); });
}

void InstallerManagerPrivate::onDownloadProgress(qint64 received, qint64 total)
{
    // A resumed download counts the kept bytes too: the bar shows the whole
    // file, not the rest.
    const qint64 offset = receiver ? receiver->offset() : 0;
    received += offset;
    if (total > 0)
        total += offset;
    emit q->downloadProgressed(received, qMax<qint64>(total, 0));
    // Without a known size there is no percentage: a busy indicator instead.
    if (total <= 0) {
        emit q->progressed(0, 0);
        emit q->statusMessage(InstallerManager::tr("Downloading files (%1 of %2 complete)")
                                      .arg(formatDataSize(received), QStringLiteral("?")));
        return;
    }
    const int percent = int(qMin(100.0, double(received) * 100.0 / double(total)));
    emit q->progressed(percent, 100);
    emit q->statusMessage(InstallerManager::tr("Downloading files (%1 of %2 complete)")
                                  .arg(formatDataSize(received), formatDataSize(total)));
}

bool InstallerManagerPrivate::acceptsPackageStatus(int status) const
{
    return status == 200
            || (transfer == PackageTransfer::Receiving
                && receiver->answer() == PartialDownload::Answer::Rest && status == 206);
}

bool InstallerManagerPrivate::takePackageAnswer(QNetworkReply *reply)
{
    if (reply != packageFetch->reply())
        return false;
    switch (transfer) {
    case PackageTransfer::None:
        return false;
    case PackageTransfer::Receiving:
        return true;
    case PackageTransfer::Requested:
        break;
    }
    const PartialDownload::Answer answer = receiver->accept(reply);
    const QByteArray path = receiver->path().toUtf8();
    switch (answer) {
    case PartialDownload::Answer::Pending:
        return false;
    case PartialDownload::Answer::Rest:
        logMessage(host, "Resuming download of '%s' at %lld bytes", path.constData(),
                   static_cast<long long>(receiver->keptSize()));
        if (productFile.size() >= 0)
            packageFetch->setSizeLimit(qMax<qint64>(0, productFile.size() - receiver->keptSize()));
        break;
    case PartialDownload::Answer::FromStart:
        if (receiver->keptSize() > 0)
            logMessage(host, "Server sent '%s' whole, downloading it from the start",
                       path.constData());
        break;
    case PartialDownload::Answer::NotData:
        // Its end tells what it was; its body is dropped on the way.
        break;
    case PartialDownload::Answer::Refused:
        // Once only: without kept bytes the next request asks for the whole
        // file.
        logMessage(host, "Server cannot resume '%s', downloading it from the start",
                   path.constData());
        abandonPackageRequest(reply)->discard();
        QMetaObject::invokeMethod(
                this, [this] { download(); }, Qt::QueuedConnection);
        return false;
    }
    transfer = PackageTransfer::Receiving;
    return true;
}

std::unique_ptr<PartialDownload>
InstallerManagerPrivate::abandonPackageRequest(QNetworkReply *reply)
{
    endPackageRequest();
    reply->abort();
    return std::move(receiver);
}

void InstallerManagerPrivate::dropUnwritablePackage(PartialDownload &package, const char *failure)
{
    logMessage(host, "%s", qUtf8Printable(QString::fromLatin1(failure).arg(package.partialPath())));
    const platform::DWORD systemError = package.systemError();
    package.discard();
    emit q->failed(
            fileStepError(InstallerError::Kind::DownloadNotWritable, tempFolder, systemError));
}

void InstallerManagerPrivate::endPackageRequest()
{
    packageFetch->abandon();
    transfer = PackageTransfer::None;
}

void InstallerManagerPrivate::keepPartialPackage()
{
    endPackageRequest();
    if (!receiver)
        return;
    const std::unique_ptr<PartialDownload> package = std::move(receiver);
    const qint64 kept = package->suspend();
    // More than the package holds is no part of it.
    if (productFile.size() >= 0 && kept > productFile.size()) {
        package->discard();
        return;
    }
    if (kept > 0) {
        logMessage(host, "Keeping %lld bytes of '%s' to resume", static_cast<long long>(kept),
                   qUtf8Printable(package->partialPath()));
    }
}

void InstallerManagerPrivate::receivePackageData(QNetworkReply *reply)
{
    if (!takePackageAnswer(reply))
        return;
    bool written = true;
    while (written && reply->bytesAvailable() > 0)
        written = receiver->write(reply->read(receiveChunkSize));
    if (written)
        return;
    dropUnwritablePackage(*abandonPackageRequest(reply), "Writing '%1' failed");
}

void InstallerManagerPrivate::finishDownload(QNetworkReply *reply)
{
    packageFetch->done();
    // The last bytes may still wait in the reply.
    receivePackageData(reply);
    endPackageRequest();
    if (!receiver)
        return;
    const std::unique_ptr<PartialDownload> package = std::move(receiver);
    if (!package->finish()) {
        dropUnwritablePackage(*package, "Writing '%1' failed");
        return;
    }
    logMessage(host, "Verifying %s checksum of '%s'", checksumName,
               qUtf8Printable(package->path()));
    // Bytes from two transfers may not belong together (a server that
    // changed the file under the same validator): one whole download
    // decides before the user hears of a failure.
    const bool resumed = package->offset() > 0;
    if (!compareChecksum(productFile.sha512(), package->digest(),
                         resumed ? Failure::Silent : Failure::Reported)) {
        package->setObserver(nullptr);
        dropPackageStream();
        package->discard();
        if (resumed) {
            logMessage(host, "Resumed '%s' failed its checksum, downloading it from the start",
                       qUtf8Printable(package->path()));
            download();
        }
        return;
    }
    if (!package->commit()) {
        dropUnwritablePackage(*package, "Cannot rename '%1'");
        return;
    }
    // Unpacked as it arrived, from the very bytes the digest took: the
    // file, which lay in a folder that the user's other programs can
    // change, is not read again.
    if (packageStream && !packageStream->needsTheCheckedFile()) {
        logMessage(host, "The package was unpacked from the bytes its checksum was taken of");
        installFiles();
        return;
    }
    // Otherwise it is checked again through the handle that the unpacking
    // reads.
    if (openCheckedPackage(Failure::Reported))
        installFiles();
}

void InstallerManagerPrivate::streamPackage()
{
    if (!archivePath().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return;
    packageStream = std::make_unique<PackageStream>(host, installRoot, stagingName());
    receiver->setObserver(packageStream.get());
}

void InstallerManagerPrivate::dropPackageStream()
{
    if (receiver)
        receiver->setObserver(nullptr);
    if (packageStream)
        packageStream->discard();
    packageStream.reset();
}

bool InstallerManagerPrivate::openCheckedPackage(Failure failure)
{
    const bool report = failure == Failure::Reported;
    const QString path = archivePath();
    if (report)
        logMessage(host, "Verifying %s checksum of '%s' again, opened for unpacking", checksumName,
                   qUtf8Printable(path));
    else
        logMessage(host, "Verifying %s checksum of '%s'", checksumName, qUtf8Printable(path));
    auto package = std::make_unique<LockedFile>(path);
    Crypto::Sha512 hash;
    // Held by another program (a virus scanner, say): another try may
    // find it free.
    if (!package->open(QIODevice::ReadOnly) || !hash.addData(package.get())) {
        const platform::DWORD systemError = platform::GetLastError();
        logMessage(host, "Cannot read '%s': %s", qUtf8Printable(path),
                   qUtf8Printable(package->errorString()));
        if (report)
            emit q->failed(fileStepError(InstallerError::Kind::PackageNotOpened, path,
                                         systemError));
        return false;
    }
    if (!compareChecksum(productFile.sha512(), hash.result(), failure)) {
        if (report)
            logMessage(host, "'%s' is not the package that was downloaded and checked; "
                             "it is not unpacked",
                       qUtf8Printable(path));
        return false;
    }
    checkedPackage = std::move(package);
    return true;
}

bool InstallerManagerPrivate::compareChecksum(const QByteArray &expected, const QByteArray &actual,
                                              Failure failure)
{
    logMessage(host, "%s: Expected %s - File %s", checksumName, expected.toHex().constData(),
               actual.toHex().constData());
    if (actual == expected)
        return true;
    if (failure == Failure::Reported)
        emit q->failed({ InstallerError::Kind::VerificationFailed, 0, {} });
    return false;
}

void InstallerManagerPrivate::cleanUpTempFolder()
{
    QMutexLocker locker(&mutex);
    if (tempFolder.isEmpty())
        return;
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-1);
    QDir folder(tempFolder);
    // Any program of the user may have put a link to a folder of the
    // system's in its place: entries go beneath the folder itself, and none
    // through a link.
    int recent = 0;
    if (folder.exists()) {
        const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.lastModified() > cutoff)
                ++recent;
            else if (!removeTree(tempFolder, entry.fileName()))
                logMessage(host, "Cannot remove '%s'", qUtf8Printable(entry.absoluteFilePath()));
        }
    }
    if (recent != 0)
        return;
    logMessage(host, "Removing temporary path");
    if (tempFolder.isEmpty() || tempFolder == QLatin1String("/"))
        return;
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (!removeTree(tempFolder, file.fileName()))
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(file.absoluteFilePath()));
    }
    folder.rmdir(tempFolder);
}
