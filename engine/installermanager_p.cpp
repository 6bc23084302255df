#include "engine/installermanager_p.h"

#include "backend/installerbackend.h"
#include "backend/signaturetimes.h"
#include "base/installerhost.h"
#include "base/logmessage.h"
#include "base/networkaccess.h"
#include "crypto/minisign.h"
#include "crypto/trustedcomment.h"
#include "engine/deltadownload.h"
#include "engine/errorcause.h"
#include "engine/installinfotext.h"
#include "engine/signedmanifest.h"
#include "settings/settings.h"
#include "system/userfolders.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <utility>

QString InstallerManagerPrivate::subfolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString InstallerManagerPrivate::installRootFolder()
{
    return subfolder(localAppDataFolder(), Settings::productWord());
}

InstallerManagerPrivate::InstallerManagerPrivate(InstallerManager *q, InstallerHost *host,
                                                 RunMode runMode)
    : q(q)
    , host(host)
    , runMode(runMode)
    , productName(Settings::productWord())
    , installRoot(installRootFolder())
    , backend(std::make_unique<InstallerBackend>(host))
    , manifestFetch(newFetch([this] { requestManifest(); }))
    // Retried with the manifest, as the two are one request to the user.
    , signatureFetch(newFetch([this] { requestManifest(); }))
    , packageFetch(newFetch([this] { download(); }))
    , drawnRolloutNumber(int(QRandomGenerator::system()->bounded(Model::rolloutNumberCount)))
{
    manifestFetch->setSizeLimit(maxDocumentSize);
    manifestFetch->setExpectedSize(maxDocumentSize);
    connect(manifestFetch, &Fetch::received, this, &InstallerManagerPrivate::takeManifest);
    connect(manifestFetch, &Fetch::failed, this, [this] { reportFetchFailure(*manifestFetch); });
    signatureFetch->setSizeLimit(maxSignatureSize);
    signatureFetch->setExpectedSize(maxSignatureSize);
    signatureFetch->setRetries(0);
    connect(signatureFetch, &Fetch::received, this, &InstallerManagerPrivate::takeSignature);
    connect(signatureFetch, &Fetch::failed, this, &InstallerManagerPrivate::onSignatureFailed);
    packageFetch->setAcceptance([this](int status) { return acceptsPackageStatus(status); });
    connect(packageFetch, &Fetch::received, this, &InstallerManagerPrivate::finishDownload);
    connect(packageFetch, &Fetch::attemptFailed, this,
            &InstallerManagerPrivate::keepPartialPackage);
    connect(packageFetch, &Fetch::failed, this, [this] { reportFetchFailure(*packageFetch); });
    setStallTimeout(Settings::downloadStallTimeout());

    auto *worker = new QThread(q);
    moveToThread(worker);
    // Direct: the facade's destructor waits for the thread on the GUI thread,
    // whose event loop could not deliver a queued quit.
    connect(this, &InstallerManagerPrivate::stopped, worker, &QThread::quit, Qt::DirectConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
    // Used and deleted on the worker thread, like the private object.
    backend->moveToThread(worker);
}

InstallerManagerPrivate::~InstallerManagerPrivate() = default;

void InstallerManagerPrivate::install()
{
    // Past the manifest stage an installation is under way or done, and a second call changes
    // nothing.
    if (state > EngineState::FetchingManifest)
        return;
    state = EngineState::FetchingManifest;
    requestManifest();
    // When the instructions are already valid, for example after refresh(), requestManifest()
    // sends nothing and useManifest() will not run, so the preparation has to be started from
    // here.
    prepareInstall();
}

void InstallerManagerPrivate::forceRetry()
{
    logMessage(host, "Forcing retry");
    if (isFetching())
        return;
    // The step where the engine stopped is repeated.
    if (state == EngineState::Downloading) {
        packageFetch->retry();
    } else if (!instructions.isValidFor(runMode) && state <= EngineState::FetchingManifest) {
        manifestFetch->retry();
    } else {
        emit q->errorWithdrawn();
        // The manifest is there and the preparation failed (no temporary
        // folder, a refused elevation prompt): prepare again. Past the
        // download there is no step to repeat.
        if (state == EngineState::FetchingManifest)
            QMetaObject::invokeMethod(
                    this, [this] { prepareInstall(); }, Qt::QueuedConnection);
    }
}

// The scan comes first: the newest installation's channel decides which
// manifest is asked for.
void InstallerManagerPrivate::refresh()
{
    scanInstallations();
    requestManifest();
}

void InstallerManagerPrivate::removeOtherSoftwareOnly()
{
    removalOnlyRequested = true;
    requestManifest();
    removeRequestedSoftware();
}

void InstallerManagerPrivate::removeRequestedSoftware()
{
    if (!removalOnlyRequested || manifestFetch->isRunning())
        return;
    removalOnlyRequested = false;
    if (!instructions.isValidFor(RunMode::Install)) {
        emit q->failed({ InstallerError::Kind::NoInstallInformation, 0, {} });
        return;
    }
    removeOtherSoftware();
    emit q->otherSoftwareRemoved();
}

void InstallerManagerPrivate::applyInstallInfoText(const QString &text)
{
    const QString shown = safeInstallInfoText(text);
    {
        QMutexLocker locker(&mutex);
        if (runMode != RunMode::Install || shown == installInfoText)
            return;
        installInfoText = shown;
    }
    emit q->installInfoTextChanged(shown);
}

void InstallerManagerPrivate::setStallTimeout(int milliseconds)
{
    for (Fetch *fetch : { manifestFetch, signatureFetch, packageFetch })
        fetch->setStallTimeout(milliseconds);
}

QNetworkAccessManager *InstallerManagerPrivate::networkAccess()
{
    if (!network) {
        network = newNetworkAccessManager(host, this);
        connect(network, &QNetworkAccessManager::sslErrors, this,
                &InstallerManagerPrivate::onSslErrors);
    }
    return network;
}

Fetch *InstallerManagerPrivate::newFetch(Fetch::Attempt attempt)
{
    auto *fetch = new Fetch(
            host, [this](const QNetworkRequest &request) { return networkAccess()->get(request); },
            std::move(attempt), this);
    // The error shown for the failed attempt is taken back while the next
    // one runs. A manifest that is not needed showed none: its retries leave
    // the removal's own error standing; nor does a delta, whose failure is
    // only logged.
    connect(fetch, &Fetch::retrying, this, [this, fetch] {
        if ((fetch != manifestFetch || manifestNeeded()) && fetch != deltaFetch)
            emit q->errorWithdrawn();
    });
    return fetch;
}

bool InstallerManagerPrivate::isFetching() const
{
    return manifestFetch->isRunning() || signatureFetch->isRunning() || packageFetch->isRunning();
}

Model::Channel InstallerManagerPrivate::channel() const
{
    return host->isBeta() || kept.channel == Model::Channel::Beta ? Model::Channel::Beta
                                                                  : Model::Channel::Stable;
}

QString InstallerManagerPrivate::manifestAddress() const
{
    return channel() == Model::Channel::Beta ? Settings::betaManifestAddress()
                                             : Settings::manifestAddress();
}

int InstallerManagerPrivate::rolloutNumber() const
{
    return kept.rolloutNumber.value_or(drawnRolloutNumber);
}

void InstallerManagerPrivate::requestManifest()
{
    if (instructions.isValidFor(runMode))
        return;
    manifestFetch->send(manifestAddress());
}

void InstallerManagerPrivate::reportFetchFailure(const Fetch &fetch)
{
    const Fetch::Failure failure = fetch.lastFailure();
    logMessage(host, "Got error %d and HTTP status code %d from %s", int(failure.error),
               failure.status, qUtf8Printable(failure.url));
    if (&fetch == manifestFetch && !manifestNeeded())
        return;
    emit q->failed({ InstallerError::Kind::DownloadFailed, failure.status, {},
                     causeOfFailedRequest(failure) });
}

// Only logs: as the errors are not ignored, Qt fails the request, and it arrives in
// onReplyFinished() like any other failure.
void InstallerManagerPrivate::onSslErrors(QNetworkReply *, const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        logMessage(host, "Error: %s", qUtf8Printable(error.errorString()));
}

void InstallerManagerPrivate::takeManifest(QNetworkReply *reply)
{
    const QString address = reply->url().toString();
    logMessage(host, "Setup info received from %s", qUtf8Printable(address));
    // Never more than the bound: a larger reply was aborted on its way.
    const QByteArray data = reply->read(maxDocumentSize);
    if (!signatureRequired()) {
        manifestFetch->done();
        useManifest(data);
        return;
    }
    // The exact bytes received are what the signature must cover; the
    // manifest is not received until its signature is.
    unverifiedManifest = data;
    signatureFetch->send(address + QStringLiteral(".minisig"));
}

// A removal works from the installation's own "package.json": a manifest
// that cannot be had, offline above all, is no failure of it, and an error
// shown after the removal went well would be a wrong result. The copy with
// administrator rights acts on the manifest alone, whatever mode its program
// path gives it: without one it must fail, or it would never end.
bool InstallerManagerPrivate::manifestNeeded() const
{
    return runMode != RunMode::Remove || removalOnlyRequested;
}

bool InstallerManagerPrivate::signatureRequired()
{
    // A setting of nothing but white space counts as no keys. One that holds only unusable keys
    // still demands a signature.
    return !Settings::manifestPublicKeys().trimmed().isEmpty();
}

void InstallerManagerPrivate::takeSignature(QNetworkReply *reply)
{
    manifestFetch->done();
    QStringList invalidKeys;
    const QList<Minisign::PublicKey> keys
            = Minisign::parsePublicKeys(Settings::manifestPublicKeys(), &invalidKeys);
    for (const QString &key : qAsConst(invalidKeys))
        logMessage(host, "Ignoring \"%s\", which is not a minisign public key",
                   qUtf8Printable(key));
    const Minisign::Verification verification
            = Minisign::verify(unverifiedManifest, reply->read(maxSignatureSize), keys);
    if (verification.verdict != Minisign::Verdict::Verified) {
        refuseManifest(verification.reason);
        return;
    }
    logMessage(host, "Setup info signature verified; trusted comment: %s",
               qUtf8Printable(verification.trustedComment));
    const Minisign::TrustedComment comment
            = Minisign::parseTrustedComment(verification.trustedComment);
    const QString manifestName = QUrl(manifestAddress()).fileName();
    SignatureTimes signatureTimes(host);
    const QString refusal
            = trustedCommentRefusal(comment, manifestName, signatureTimes.newestAccepted(manifestName),
                                    QDateTime::currentSecsSinceEpoch());
    if (!refusal.isEmpty()) {
        refuseManifest(refusal);
        return;
    }
    // Kept before it is used: a manifest that was used once is never
    // followed by an older one, whatever becomes of this run. The copy with
    // administrator rights (perhaps another account's) keeps nothing: the
    // user's own run keeps it.
    if (!removalOnlyRequested)
        signatureTimes.accept(manifestName, *comment.timestamp);
    useManifest(std::exchange(unverifiedManifest, {}));
}

void InstallerManagerPrivate::onSignatureFailed()
{
    if (manifestFetch->retryAfterFailure())
        return;
    const Fetch::Failure failure = signatureFetch->lastFailure();
    refuseManifest(
            QStringLiteral("its signature %1 could not be fetched (error %2, HTTP status %3)")
                    .arg(failure.url)
                    .arg(int(failure.error))
                    .arg(failure.status));
}

void InstallerManagerPrivate::refuseManifest(const QString &reason)
{
    unverifiedManifest.clear();
    logMessage(host, "Setup info not verified: %s", qUtf8Printable(reason));
    if (!manifestNeeded())
        return;
    emit q->failed({ InstallerError::Kind::ManifestNotVerified, 0, {} });
}

void InstallerManagerPrivate::useManifest(const QByteArray &data)
{
    const QJsonObject document = QJsonDocument::fromJson(data).object();
    {
        QMutexLocker locker(&mutex);
        instructions = Model::Instructions(installRoot, document, rolloutNumber());
    }
    if (runMode == RunMode::Install)
        checkInstallerUpdate();
    if (state == EngineState::FetchingManifest)
        prepareInstall();
    removeRequestedSoftware();
    if (!instructions.installText().isEmpty())
        applyInstallInfoText(instructions.installText());
    emit q->instructionsLoaded();
}

void InstallerManagerPrivate::checkInstallerUpdate()
{
    logMessage(host, "Checking if update is available");
    const Model::RemoteFile file = instructions.installerFile();
    if (file.isNull()) {
        logMessage(host, "No new version of this installer found");
        return;
    }
    const Model::Version current(Settings::applicationVersion(), Model::Version::Strict);
    const Model::Version offered = file.version();
    logMessage(host, "Checking if %s < %s", qUtf8Printable(current.toString()),
               qUtf8Printable(offered.toString()));
    if (!current.isNull() && !offered.isNull() && current < offered)
        emit q->installerUpdateAvailable(file);
}
