#pragma once

#include "archive/extractarchive.h"
#include "base/logmessage.h"
#include "delta/deltaapplier.h"
#include "engine/installermanager.h"
#include "engine/packagestream.h"
#include "files/lockedfile.h"
#include "model/instructions.h"
#include "model/keptchoices.h"
#include "transfer/fetch.h"
#include "transfer/partialdownload.h"
#include "values/installationdocument.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslError>
#include <QString>

#include <memory>

class DeltaDownload;
class InstallerBackend;
class InstallerHost;
class QNetworkAccessManager;
class QNetworkReply;

// How far an installation has come; it only moves forward.
enum class EngineState : qint32 {
    Idle = 0,
    FetchingManifest = 1,
    Downloading = 2,
    Installing = 3,
    Installed = 4,
};

// Where the package's request stands. The reply's signals (its answer, its
// data, its end) are taken only in the step that expects them.
enum class PackageTransfer : qint32 {
    None = 0, // no request: none made yet, or the last ended or was given up
    Requested = 1, // waiting for the answer's status and headers
    Receiving = 2, // the answer was taken: its body goes into the partial file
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
    // The work of the copy with administrator rights: once the manifest is
    // in, its uninstall rules, and nothing else.
    void removeOtherSoftwareOnly();
    void removeRequestedSoftware();

    // Changes the text shown while installing (only when installing) and
    // tells the facade's receivers; callable from any thread.
    void applyInstallInfoText(const QString &text);

    // Requests and their outcome. Each kind of request is one fetch with
    // its retries; the network access manager is made on first use, on the
    // worker thread.
    void setStallTimeout(int milliseconds);
    QNetworkAccessManager *networkAccess();
    Fetch *newFetch(Fetch::Attempt attempt);
    bool isFetching() const;
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // A fetch's last attempt failed: logged, and the user may try again;
    // only logged for a manifest that is not needed.
    void reportFetchFailure(const Fetch &fetch);
    // The channel of this run: the beta channel for a beta build and for an
    // installation made from that channel, else the stable one.
    Model::Channel channel() const;
    // The manifest of this run's channel.
    QString manifestAddress() const;
    // The machine's rollout number: the installation's, else the one drawn
    // for this run, which the installation keeps from then on.
    int rolloutNumber() const;
    bool manifestNeeded() const;
    void requestManifest();
    void takeManifest(QNetworkReply *reply);
    // With manifest keys built in, the manifest waits for its signature
    // ("<manifest>.minisig") and is used only when that verifies.
    static bool signatureRequired();
    void takeSignature(QNetworkReply *reply);
    // The signature could not be fetched: the manifest is asked for again,
    // as its retries allow, since the two are retried as one request.
    void onSignatureFailed();
    void refuseManifest(const QString &reason);
    void useManifest(const QByteArray &data);
    void checkInstallerUpdate();

    // The package: from the temporary folder or downloaded into it.
    bool ensureTempFolder();
    // The same, reporting DownloadNotWritable with the system's cause when
    // the folder cannot be made; false then.
    [[nodiscard]] bool ensureTempFolderOrReport();
    QString archivePath() const;
    bool findCachedArchive();
    void download();
    void onDownloadProgress(qint64 received, qint64 total);
    // Whether a good answer of the package's request ends the download: a
    // plain 200, or the rest of a kept part that a 206 completes.
    bool acceptsPackageStatus(int status) const;
    // Takes the package reply's status and headers once, when they are
    // there; true while its body is to be received, false for a reply that
    // is not the current request or was given up to start again from zero.
    bool takePackageAnswer(QNetworkReply *reply);
    // Gives the request up, so that its reply's end is no failure to retry;
    // gives the partial file for the caller to dispose of.
    std::unique_ptr<PartialDownload> abandonPackageRequest(QNetworkReply *reply);
    // The package cannot be written: logs failure, with "%1" for the partial
    // file, deletes that file and tells the user, who may try again.
    void dropUnwritablePackage(PartialDownload &package, const char *failure);
    void endPackageRequest();
    // After a failed package request: closes the partial file, which stays
    // only when a later attempt can resume it.
    void keepPartialPackage();
    void receivePackageData(QNetworkReply *reply);
    void finishDownload(QNetworkReply *reply);
    // A ZIP package is unpacked into the staging folder while it downloads
    // (engine/packagestream); dropping the stream removes what it unpacked.
    void streamPackage();
    void dropPackageStream();
    // Opens the package in the temporary folder so that nobody can change it
    // until it is unpacked, and checks its digest through that handle; only
    // a package that passed stays open, in checkedPackage. Silent for the
    // cached package; the downloaded one is hashed as it arrives and checked
    // here again with its failure reported, as it lay under its name
    // meanwhile: a digest that differs then is another package put there,
    // and logged so.
    enum class Failure { Silent, Reported }; // to the user
    bool openCheckedPackage(Failure failure);
    bool compareChecksum(const QByteArray &expected, const QByteArray &actual, Failure failure);

    // Delta updates (engine/deltaupdate.cpp), tried once a run before the
    // full package: true when a delta from a complete installed version is
    // on its way. Whatever fails on the way falls back to the full package
    // in the same run, with the reason in the log and no error shown.
    [[nodiscard]] bool startDeltaUpdate();
    void applyDownloadedDelta();
    void fallBackToPackage(const QString &reason);
    // The staging folder that a delta built, taken by the install steps in
    // place of the package's extraction; false when there is none.
    [[nodiscard]] bool takeBuiltVersion(const QString &stagingName, QList<ExtractedFile> *files);

    // Preparation and install steps.
    void prepareInstall();
    // A manifest whose package is older than the newest installed version
    // would take the user back: refused, logged and told as unverified.
    bool offersOlderThanInstalled();
    void installFiles();
    // The staging folder's name in the installation root.
    QString stagingName() const;
    bool extractPackage(const QString &stagingPath, QList<ExtractedFile> *files);
    void abandonVersionFolder(const QString &appPath, bool appPathExisted);
    bool copyInstaller();
    // A copy of this program's file, saved as name beneath the folder.
    [[nodiscard]] bool saveProgramCopy(const QString &folder, const QString &name);
    // "package.json" in the folder: the instructions, the user id and the
    // files that were installed.
    bool writeInstalledInstructions(const QString &folderPath, const QList<ExtractedFile> &files);
    void removeOtherSoftware();
    // Before the download, unless side by side: the copy with administrator
    // rights removes the old software when the user chose so or the
    // manifest's conditions ask for it; false, with the error reported, when
    // the preparation must end here.
    [[nodiscard]] bool removeWithRightsIfRequired();
    void createFolders();
    void createShortcuts();
    void removeOldVersions(const QString &appPath);
    void startApplication();
    void scanInstallations();
    // Takes over what the newest of the installations found (ascending)
    // keeps: its channel and rollout number.
    void keepChoicesOf(const QList<Model::InstalledVersion> &found);

    // Whole version folders (engine/versionfolderwork.cpp). Removes what a
    // killed run left in the installation root (staging and removal folders,
    // files under a passing name); false when something stays, its path in
    // *left.
    bool removeLeftovers(QString *left = nullptr, const QString &kept = QString());
    // How removing a version folder went: removed; not moved aside, so the
    // version stays whole and installed; or moved aside (no longer a
    // version) with something left that the next run removes.
    enum class Removal { Removed, NotMoved, Left };
    // Whether a removal shows each entry it deletes on the progress bar.
    enum class Progress { Silent, Shown };
    // Moves the version folder at path aside, then deletes it; *left names
    // what stays unless it was removed.
    [[nodiscard]] Removal removeVersion(const QString &path, Progress progress, QString *left);
    // Gives the staging folder (in the installation root) the name of the
    // version folder appPath in one rename, moving a folder there aside and
    // removing it; true when the version is in place.
    [[nodiscard]] bool putInPlace(const QString &stagingName, const QString &appPath);

    // The uninstall flow's steps.
    void removeShortcuts();
    void removeFolders();
    // True when the version folder is gone; otherwise *left names what
    // stays.
    bool removeVersionFolder(const QString &path, QString *left);
    // The entry after a version went: deleted with the last one, else
    // written anew for the newest that remains.
    void updateUninstallEntry();
    // After the last version went (engine/removalend.cpp): the entry goes,
    // the installer copy with it, and the installation root when nothing
    // else is in it.
    void removeUninstallEntryAndInstallerCopy();
    // Starts the copy of this program in the temporary folder that removes
    // the installer copy (at path copy), which this program is, once it has
    // ended.
    void startInstallerCopyRemoval(const QString &copy);

    // The folders and shortcuts are made and removed one step an item: the
    // count is logged first, when there is any, then each item takes its
    // place on the progress bar and shows its status text before `act`
    // logs and does its work.
    template<typename Item, typename Status, typename Act>
    void stepThrough(const QList<Item> &items, const char *countLine, Status status, Act act)
    {
        const int count = items.size();
        if (count != 0)
            logMessage(host, countLine, count);
        for (int i = 0; i < count; ++i) {
            emit q->progressed(i + 1, count);
            emit q->statusMessage(status(items.at(i)));
            act(items.at(i));
        }
    }

    // folder + "/" + name; empty when the folder is not known, so that an
    // unknown folder never turns into one at the root of the drive.
    static QString subfolder(const QString &folder, const QString &name);
    // The installation root: the product's folder in the user's local
    // application data; empty when that folder is not known.
    static QString installRootFolder();
    static constexpr qint64 maxDocumentSize = Model::maxDocumentSize;
    // minisign's lines with comments of its longest, and room to spare.
    static constexpr qint64 maxSignatureSize = 16 * 1024;

    InstallerManager *const q;
    InstallerHost *const host;
    const RunMode runMode;
    const QString productName;
    const QString installRoot;
    QString installInfoText;
    EngineState state = EngineState::Idle;
    // The copy with administrator rights has run (it is not asked for again
    // when the preparation is repeated).
    bool removedWithRights = false;
    // removeOtherSoftwareOnly waits for the manifest; such a run keeps no
    // record of it in the user's registry.
    bool removalOnlyRequested = false;
    std::unique_ptr<InstallerBackend> backend;
    QNetworkAccessManager *network = nullptr;
    Fetch *const manifestFetch;
    Fetch *const signatureFetch;
    QByteArray unverifiedManifest; // waiting for its signature
    Fetch *const packageFetch;
    PackageTransfer transfer = PackageTransfer::None;
    Model::Instructions instructions;
    Model::Instructions installedInstructions;
    Model::RemoteFile productFile;
    mutable QMutex mutex;
    QList<Model::InstalledVersion> installations;
    // Versions whose files do not match their list, found by the last scan
    // outside the Remove mode (worker thread only).
    QList<Model::InstalledVersion> damagedInstallations;
    // What the newest installation keeps, as the last scan found it (worker
    // thread only).
    Model::KeptChoices kept;
    // For a machine whose installation keeps no rollout number (none there
    // yet, one written before numbers were kept, or a damaged one).
    const int drawnRolloutNumber;
    QString tempFolder;
    std::unique_ptr<PartialDownload> receiver;
    // From its check until it is unpacked; its digest and its unpacking are
    // read through this one handle.
    std::unique_ptr<LockedFile> checkedPackage;
    // The package unpacked as it downloads, from the download's start until
    // its entries are in place.
    std::unique_ptr<PackageStream> packageStream;
    // The delta update of this run, if any.
    bool deltaTried = false;
    Model::RemoteFile chosenDelta;
    Delta::Base deltaBase;
    Fetch *deltaFetch = nullptr;
    std::unique_ptr<DeltaDownload> deltaDownload;
    QString builtStagingName;
    QList<ExtractedFile> builtFiles;

signals:
    void stopped();
};
