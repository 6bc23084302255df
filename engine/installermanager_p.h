#pragma once

#include "engine/installermanager.h"
#include "model/installationdocument.h"
#include "model/instructions.h"
#include "archive/lockedfile.h"
#include "transfer/partialdownload.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslError>
#include <QString>

#include <atomic>
#include <memory>

class InstallerBackend;
class InstallerHost;
class QNetworkAccessManager;
class QNetworkReply;

// How far an installation has come; it only moves forward.
enum EngineState : qint32 {
    Idle = 0,
    FetchingManifest = 1,
    Downloading = 2,
    Installing = 3,
    Installed = 4,
};

// The engine's work, on a worker thread of its own: the manifest and package
// requests with their retries, the temporary folder, the checksum, the
// install steps, the uninstall flow and the scan of installed versions. It
// reports through the facade's signals.
class InstallerManagerPrivate : public QObject
{
    Q_OBJECT

public:
    InstallerManagerPrivate(InstallerManager *q, InstallerHost *host, RunMode runMode);
    ~InstallerManagerPrivate() override;

    // The facade's operations, run on the worker thread.
    void install();
    void forceRetry();
    void refresh();
    void runUninstall();
    void cleanUpTempFolder();

    // Changes the text shown while installing (only when installing) and
    // tells the facade's receivers; callable from any thread.
    void applyInstallInfoText(const QString &text);

    // Requests and their outcome.
    void requestManifest();
    QNetworkReply *get(const QString &address, const RawHeaders &headers = {});
    // A request for a document, aborted when it grows beyond maxDocumentSize.
    QNetworkReply *getDocument(const QString &address);
    void onReplyFinished(QNetworkReply *reply);
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    bool retryStep();
    void takeManifest(QNetworkReply *reply);
    // With manifest keys built in, the manifest waits for its signature
    // ("<manifest>.minisig") and is used only when that verifies.
    static bool signatureRequired();
    void takeSignature(QNetworkReply *reply);
    void refuseManifest(const QString &reason);
    void useManifest(const QByteArray &data);
    void checkInstallerUpdate();

    // The package: from the temporary folder or downloaded into it.
    bool ensureTempFolder();
    QString archivePath() const;
    bool findCachedArchive();
    void download();
    void onDownloadProgress(qint64 received, qint64 total);
    // Takes the package reply's status and headers once; false when the
    // reply was given up to start again from zero.
    bool acceptPackageAnswer(QNetworkReply *reply);
    // After a failed package request: closes the partial file, which stays
    // only when a later attempt can resume it.
    void keepPartialPackage();
    void receivePackageData(QNetworkReply *reply);
    void finishDownload(QNetworkReply *reply);
    // Opens the package in the temporary folder so that nobody can change it
    // until it is unpacked, and checks its digest through that handle; only
    // a package that passed stays open, in checkedPackage. Silent for the
    // cached package; the downloaded one is hashed as it arrives and checked
    // here again with report true, as it lay under its name meanwhile.
    bool openCheckedPackage(bool report);
    bool compareChecksum(const QByteArray &expected, const QByteArray &actual, bool report);

    // Preparation and install steps.
    void prepareInstall();
    void installFiles();
    bool extractPackage(const QString &appPath, bool appPathExisted);
    void abandonVersionFolder(const QString &appPath, bool appPathExisted);
    bool copyInstaller();
    bool writeInstalledInstructions(const QString &appPath);
    void removeOtherSoftware();
    void createFolders();
    void createShortcuts();
    void removeOldVersions(const QString &appPath);
    void startApplication();
    void scanInstallations();

    // The uninstall flow's steps.
    void removeShortcuts();
    void removeFolders();
    // True when the version folder is gone.
    bool removeVersionFolder(const QString &path);

    // folder + "/" + name; empty when the folder is not known, so that an
    // unknown folder never turns into one at the root of the drive.
    static QString subfolder(const QString &folder, const QString &name);
    static constexpr qint64 maxDocumentSize = Model::maxDocumentSize;

    InstallerManager *const q;
    InstallerHost *const host;
    const RunMode runMode;
    const QString productName;
    const QString installRoot;
    QString installInfoText;
    EngineState state = Idle;
    std::unique_ptr<InstallerBackend> backend;
    QNetworkAccessManager *network = nullptr;
    QNetworkReply *currentReply = nullptr;
    QNetworkReply *manifestReply = nullptr;
    QNetworkReply *signatureReply = nullptr;
    QByteArray unverifiedManifest; // waiting for its signature
    QNetworkReply *downloadReply = nullptr;
    int retryCount = 0;
    Model::Instructions instructions;
    Model::Instructions installedInstructions;
    Model::RemoteFile productFile;
    mutable QMutex mutex;
    QList<Model::InstalledVersion> installations;
    QString tempFolder;
    std::unique_ptr<PartialDownload> receiver;
    // From its check until it is unpacked; its digest and its unpacking are
    // read through this one handle.
    std::unique_ptr<LockedFile> checkedPackage;
    std::atomic<int> stallTimeout;

signals:
    void stopped();
};
