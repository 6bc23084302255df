/*
 * Fetches the manifest, checks its signature when keys are built in, and turns it into the
 * instructions that the installation follows. Requests go through get(), and their ends come
 * together in onReplyFinished(), which matches the reply against the manifest, signature and
 * download pointers and then hands it on or calls retryStep(). The state decides what a retry
 * repeats and whether an arriving manifest starts the preparation. Apart from the constructor and
 * applyInstallInfoText(), the code here expects to run on the worker thread, so only data shared
 * with the facade is locked.
 */
#include "engine/installermanager_p.h"

#include "backend/installerbackend.h"
#include "base/installerhost.h"
#include "base/logmessage.h"
#include "base/networkaccess.h"
#include "crypto/minisign.h"
#include "settings/settings.h"
#include "system/userfolders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// Marks a reply that the engine aborted (nothing arrived, or too much): it
// reports no HTTP status, whatever its headers said.
const char abortedProperty[] = "quarvAborted";

} // namespace

QString InstallerManagerPrivate::subfolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// The private object has no QObject parent, since an object with a parent cannot be moved to
// another thread; the facade deletes it instead. installRoot is built from productName, so
// productName must stay declared before it.
InstallerManagerPrivate::InstallerManagerPrivate(InstallerManager *q, InstallerHost *host,
                                                 RunMode runMode)
    : q(q)
    , host(host)
    , runMode(runMode)
    , productName(Settings::productWord())
    , installRoot(subfolder(localAppDataFolder(), productName))
    , backend(std::make_unique<InstallerBackend>(host))
    , stallTimeout(Settings::downloadStallTimeout())
{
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

// Clearing the count gives the user's retry the full number of automatic attempts again. While a
// request is still running, retryStep() starts nothing new.
void InstallerManagerPrivate::forceRetry()
{
    logMessage(host, "Forcing retry");
    retryCount = 0;
    retryStep();
}

// The scan does not wait for the manifest to arrive.
void InstallerManagerPrivate::refresh()
{
    requestManifest();
    scanInstallations();
}

void InstallerManagerPrivate::applyInstallInfoText(const QString &text)
{
    {
        QMutexLocker locker(&mutex);
        if (runMode != RunMode::Install || text == installInfoText)
            return;
        installInfoText = text;
    }
    // Emitted after the lock is released: the mutex is not recursive, and a directly connected
    // receiver may call back into code that locks it.
    emit q->installInfoTextChanged(text);
}

void InstallerManagerPrivate::requestManifest()
{
    if (instructions.isValidFor(runMode))
        return;
    const QString address
            = host->isBeta() ? Settings::betaManifestAddress() : Settings::manifestAddress();
    // A manifest request still running is replaced here, and onReplyFinished() then ignores the
    // older reply.
    manifestReply = getDocument(address);
}

QNetworkReply *InstallerManagerPrivate::getDocument(const QString &address)
{
    QNetworkReply *reply = get(address);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [this, reply, address](qint64 received) {
                // A document of exactly maxDocumentSize bytes passes and one byte more aborts it.
                // The property keeps later progress signals from aborting it again.
                if (received <= maxDocumentSize || reply->property(abortedProperty).toBool())
                    return;
                logMessage(host, "Response from %s is larger than %lld bytes, aborting",
                           qUtf8Printable(address), maxDocumentSize);
                // Set before abort(), because aborting emits finished() and onReplyFinished()
                // reads the property there.
                reply->setProperty(abortedProperty, true);
                reply->abort();
            });
    return reply;
}

QNetworkReply *InstallerManagerPrivate::get(const QString &address, const RawHeaders &headers)
{
    // Created on the first request and not in the constructor, so that it belongs to the worker
    // thread on which it is used.
    if (!network) {
        network = newNetworkAccessManager(host, this);
        connect(network, &QNetworkAccessManager::sslErrors, this,
                &InstallerManagerPrivate::onSslErrors);
        connect(network, &QNetworkAccessManager::finished, this,
                &InstallerManagerPrivate::onReplyFinished);
    }
    logMessage(host, "GET %s", qUtf8Printable(address));
    QNetworkReply *reply = network->get(getRequest(address, headers));
    // Marks the latest request as running, which holds back retryStep() until it has finished.
    currentReply = reply;

    // A server that stops sending would otherwise hold the request, and with
    // it every retry, forever.
    auto *stallTimer = new QTimer(reply);
    stallTimer->setSingleShot(true);
    // The interval limits the silence between signals, not the whole transfer: at 30 seconds, a
    // server that sends something every 20 seconds is never cut off, however long the package
    // takes. The timer is the reply's child and goes with it.
    stallTimer->setInterval(stallTimeout);
    connect(stallTimer, &QTimer::timeout, reply, [this, reply, address] {
        logMessage(host, "No data received from %s for %d ms, aborting", qUtf8Printable(address),
                   int(stallTimeout));
        reply->setProperty(abortedProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, stallTimer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::downloadProgress, stallTimer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, stallTimer, &QTimer::stop);
    stallTimer->start();
    return reply;
}

void InstallerManagerPrivate::onReplyFinished(QNetworkReply *reply)
{
    // Deleted later, not at once, since this runs inside the reply's own signal and the reply is
    // still read below.
    reply->deleteLater();
    // Must come before retryStep(), which refuses to act while a current request is set.
    if (reply == currentReply)
        currentReply = nullptr;
    const int status = reply->property(abortedProperty).toBool()
            ? 0
            : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString url = reply->url().toString();

    // A reply replaced by a newer request, or one given up on, has no say.
    if (reply != manifestReply && reply != signatureReply && reply != downloadReply) {
        logMessage(host, "Ignoring response with status %d from %s", status, qUtf8Printable(url));
        return;
    }

    // Only a plain 200 is a success, or the rest of a package that a 206
    // completes: no redirect is followed, and other 2xx answers carry no
    // document or package.
    const bool resumed = reply == downloadReply && transfer == PackageTransfer::Receiving
            && receiver->answer() == PartialDownload::Answer::Rest && status == 206;
    if (reply->error() == QNetworkReply::NoError && (status == 200 || resumed)) {
        logMessage(host, "Received response with status %d from %s", status, qUtf8Printable(url));
        // A manifest that waits for its signature is not received yet: the
        // two are retried together, and only as often as one request.
        if (reply != manifestReply || !signatureRequired())
            retryCount = 0;
        if (reply == manifestReply) {
            manifestReply = nullptr;
            takeManifest(reply);
        } else if (reply == signatureReply) {
            signatureReply = nullptr;
            takeSignature(reply);
        } else {
            finishDownload(reply);
        }
        return;
    }

    // Done before retryStep(), which clears downloadReply and resets the transfer state.
    if (reply == downloadReply)
        keepPartialPackage();
    // Remembered now, because retryStep() sets signatureReply to null and the comparison would
    // fail afterwards.
    const bool isSignature = reply == signatureReply;
    if (!retryStep()) {
        if (isSignature) {
            refuseManifest(QStringLiteral("its signature %1 could not be fetched (error %2, HTTP "
                                          "status %3)")
                                   .arg(url)
                                   .arg(int(reply->error()))
                                   .arg(status));
            return;
        }
        logMessage(host, "Got error %d and HTTP status code %d from %s", int(reply->error()),
                   status, qUtf8Printable(url));
        emit q->error(
                InstallerManager::tr("Cannot download installation files.<br/>HTTP status %1.")
                        .arg(status),
                true);
    }
}

// Only logs: as the errors are not ignored, Qt fails the request, and it arrives in
// onReplyFinished() like any other failure.
void InstallerManagerPrivate::onSslErrors(QNetworkReply *, const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        logMessage(host, "Error: %s", qUtf8Printable(error.errorString()));
}

// Returns whether the failure was absorbed, so that the caller reports it only on false. Starting
// from a count of 0, the first failure raises it to 1 and the second to 2, and the third finds 2
// and gives up: three attempts in all. True does not promise a new request, as no branch may apply
// to the present state.
bool InstallerManagerPrivate::retryStep()
{
    if (currentReply)
        return false;
    // Both are finished or failed by now; their late signals must not count.
    for (QNetworkReply **reply : { &manifestReply, &signatureReply, &downloadReply }) {
        if (*reply)
            (*reply)->deleteLater();
        *reply = nullptr;
    }
    transfer = PackageTransfer::None;
    if (retryCount > 1)
        return false;
    ++retryCount;
    emit q->error(QString(), false);
    if (state == EngineState::Downloading) {
        // Queued, so that the handler of the failed reply returns before the step is repeated; the
        // same holds for the calls below.
        QMetaObject::invokeMethod(
                this, [this] { download(); }, Qt::QueuedConnection);
    } else if (state > EngineState::FetchingManifest) {
        // Past the download there is no request to repeat.
    } else if (!instructions.isValidFor(runMode)) {
        QMetaObject::invokeMethod(
                this, [this] { requestManifest(); }, Qt::QueuedConnection);
    } else if (state == EngineState::FetchingManifest) {
        // The manifest is there and the preparation failed (no temporary
        // folder, a refused elevation prompt): prepare again.
        QMetaObject::invokeMethod(
                this, [this] { prepareInstall(); }, Qt::QueuedConnection);
    }
    return true;
}

void InstallerManagerPrivate::takeManifest(QNetworkReply *reply)
{
    const QString address = reply->url().toString();
    logMessage(host, "Setup info received from %s", qUtf8Printable(address));
    // Never more than the bound: a larger reply was aborted on its way.
    const QByteArray data = reply->read(maxDocumentSize);
    if (!signatureRequired()) {
        useManifest(data);
        return;
    }
    // The exact bytes received are what the signature must cover.
    unverifiedManifest = data;
    // Until this reply ends, the manifest waits in unverifiedManifest. If it fails, the retry
    // begins with the manifest again, so the two always come from the same round.
    signatureReply = getDocument(address + QStringLiteral(".minisig"));
}

bool InstallerManagerPrivate::signatureRequired()
{
    // A setting of nothing but white space counts as no keys. One that holds only unusable keys
    // still demands a signature.
    return !Settings::manifestPublicKeys().trimmed().isEmpty();
}

void InstallerManagerPrivate::takeSignature(QNetworkReply *reply)
{
    QStringList invalidKeys;
    const QList<Minisign::PublicKey> keys
            = Minisign::parsePublicKeys(Settings::manifestPublicKeys(), &invalidKeys);
    // An unusable key is logged and skipped; the remaining keys still count.
    for (const QString &key : qAsConst(invalidKeys))
        logMessage(host, "Ignoring \"%s\", which is not a minisign public key",
                   qUtf8Printable(key));
    const Minisign::Verification verification
            = Minisign::verify(unverifiedManifest, reply->read(maxDocumentSize), keys);
    if (verification.verdict != Minisign::Verdict::Verified) {
        refuseManifest(verification.reason);
        return;
    }
    logMessage(host, "Setup info signature verified; trusted comment: %s",
               qUtf8Printable(verification.trustedComment));
    // Takes the bytes out and leaves the member empty, so that one verification releases one
    // manifest.
    useManifest(std::exchange(unverifiedManifest, {}));
}

// The instructions are left as they were. While they are not valid, a later forced retry in the
// fetching state requests the manifest anew.
void InstallerManagerPrivate::refuseManifest(const QString &reason)
{
    unverifiedManifest.clear();
    logMessage(host, "Setup info not verified: %s", qUtf8Printable(reason));
    emit q->error(InstallerManager::tr("The installation information could not be verified."),
                  true);
}

void InstallerManagerPrivate::useManifest(const QByteArray &data)
{
    // Data that is not a JSON object gives an empty one here, so the instructions are then built
    // from an empty document.
    const QJsonObject document = QJsonDocument::fromJson(data).object();
    {
        // Locked for the write only: this thread alone changes the instructions, so its own reads
        // need no lock, while targetVersion() reads them from other threads.
        QMutexLocker locker(&mutex);
        instructions = Model::Instructions(installRoot, document);
    }
    if (runMode == RunMode::Install)
        checkInstallerUpdate();
    // Takes up an install() that was waiting for the manifest. After a mere refresh() the state is
    // still Idle and nothing is installed.
    if (state == EngineState::FetchingManifest)
        prepareInstall();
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
    const Model::Version current(Settings::applicationVersion(), true);
    const Model::Version offered = file.version();
    logMessage(host, "Checking if %s < %s", qUtf8Printable(current.toString()),
               qUtf8Printable(offered.toString()));
    // The signal needs two known versions and a strictly newer offer, so an offer equal to the
    // running version emits nothing.
    if (!current.isNull() && !offered.isNull() && current < offered)
        emit q->installerUpdateAvailable(file);
}
