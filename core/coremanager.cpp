#include "core/coremanager.h"

#include "base/logmanager.h"
#include "base/logmessage.h"
#include "core/installationuid.h"
#include "core/localemanager.h"
#include "core/proxycredentialstore.h"
#include "core/setupserviceclient.h"
#include "engine/installermanager.h"
#include "model/instructions.h"
#include "platform/developeroverrides.h"
#include "system/elevation.h"
#include "system/osversion.h"

#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

const QString bootstrapDocument = QStringLiteral(":/bootstrap.json");

// Development builds echo the log to standard error when asked, so that a
// person or a test running the program sees what it did.
bool echoLogRequested()
{
    return platform::developerOverride("QUARV_LOG") == std::optional<std::string>("stderr");
}

} // namespace

CoreManager::CoreManager(RunMode mode)
    : QObject(nullptr)
    , m_mode(mode)
{
    qRegisterMetaType<Model::RemoteFile>("Model::RemoteFile");
    m_logManager = new LogManager(this);
    m_logManager->setEchoToStandardError(echoLogRequested());
    loadFonts();
    m_localeManager = new LocaleManager(this);
    m_localeManager->loadTranslations();
    m_proxyCredentials = new ProxyCredentialStore(this);
    m_installerManager = new InstallerManager(this, mode, this);
    m_setupService = new SetupServiceClient(this, mode, this);
    // The service's answer names the installation and may bring a text for
    // the install window.
    connect(m_setupService, &SetupServiceClient::answered, this,
            [this](const QString &uid, const QString &installInfoText) {
                setUid(uid);
                // The copy with administrator rights shows nothing that
                // the service sends.
                if (!installInfoText.isEmpty() && !isElevated())
                    m_installerManager->setInstallInfoText(installInfoText);
            });

    connect(m_setupService, &SetupServiceClient::idle, this, &CoreManager::reportsSent);

    // The engine emits from its worker thread; these run queued, here.
    connect(m_installerManager, &InstallerManager::installedVersionsChanged, this,
            &CoreManager::onInstalledVersionsChanged);
    connect(m_installerManager, &InstallerManager::installed, this,
            [this] { enqueueAction(QStringLiteral("installed"), QString(), QueuePlace::Back); });
    connect(m_installerManager, &InstallerManager::uninstalled, this,
            [this] { enqueueAction(QStringLiteral("removed"), QString(), QueuePlace::Back); });
}

// A font that is not embedded is skipped: the style's font serves.
void CoreManager::loadFonts()
{
    for (const QString &name : { QStringLiteral("UbuntuLight.ttf") }) {
        QFile font(QStringLiteral(":/fonts/") + name);
        if (font.open(QIODevice::ReadOnly))
            QFontDatabase::addApplicationFontFromData(font.readAll());
    }
}

// The engine's worker thread reads the flags and writes the log until the
// engine has stopped: it must go while this object and its log still exist,
// not later among the children. A worker that waits for proxy credentials is
// let go first, since the engine waits for its worker.
CoreManager::~CoreManager()
{
    stopEngine();
}

void CoreManager::stopEngine()
{
    m_proxyCredentials->close();
    delete m_installerManager;
    m_installerManager = nullptr;
}

RunMode CoreManager::mode() const
{
    return m_mode;
}

void CoreManager::setForce(bool force)
{
    m_force = force;
}

bool CoreManager::isForce() const
{
    return m_force;
}

void CoreManager::setSilent(bool silent)
{
    m_silent = silent;
    if (silent)
        m_logManager->setEchoToStandardError(true);
}

bool CoreManager::isSilent() const
{
    return m_silent;
}

void CoreManager::setBeta(bool beta)
{
    m_beta = beta;
}

bool CoreManager::isBeta() const
{
    return m_beta;
}

bool CoreManager::isSideBySide() const
{
    QReadLocker locker(&m_lock);
    return m_sideBySide;
}

void CoreManager::setSideBySide(bool sideBySide)
{
    QWriteLocker locker(&m_lock);
    m_sideBySide = sideBySide;
}

bool CoreManager::isRemovalWithRightsChosen() const
{
    QReadLocker locker(&m_lock);
    return m_removalWithRights;
}

void CoreManager::setRemovalWithRightsChosen(bool chosen)
{
    QWriteLocker locker(&m_lock);
    m_removalWithRights = chosen;
}

QString CoreManager::uid() const
{
    QReadLocker locker(&m_lock);
    return m_uid;
}

void CoreManager::setUid(const QString &uid)
{
    QWriteLocker locker(&m_lock);
    m_uid = uid;
}

LogManager *CoreManager::logManager() const
{
    return m_logManager;
}

InstallerManager *CoreManager::installerManager() const
{
    return m_installerManager;
}

std::optional<ProxyLogin> CoreManager::proxyLogin(const QString &proxy,
                                                  const std::optional<ProxyLogin> &rejected)
{
    return m_proxyCredentials->login(proxy, rejected);
}

ProxyCredentialStore *CoreManager::proxyCredentials() const
{
    return m_proxyCredentials;
}

void CoreManager::logStartUp()
{
    logMessage(this, "Installer started");
    logMessage(this, "System version is: %s", qUtf8Printable(systemVersion().toString()));
    logMessage(this, "Native arch: %s", qUtf8Printable(architectureName(nativeArchitecture())));
    logMessage(this, "Native bitness: %d bit", nativeBitness());
}

void CoreManager::start()
{
    logStartUp();
    m_installerManager->refresh();
}

void CoreManager::startRemovalWithRights()
{
    logStartUp();
    logMessage(this, "Removing the old version with admin privileges only");
    m_installerManager->removeOtherSoftware();
}

// After the start-up scan and again after a removal: the newest installation's
// identifier (if it has one) becomes ours, and "opened" goes out first.
void CoreManager::onInstalledVersionsChanged()
{
    const QString existingUid
            = newestInstallationUid(this, m_installerManager->installedVersions());
    if (!existingUid.isEmpty())
        setUid(existingUid);
    m_setupService->setReady();
    enqueueAction(QStringLiteral("opened"), QString(), QueuePlace::Front);
}

bool CoreManager::needsElevationCheck() const
{
    return m_mode != RunMode::Remove && !isElevated() && QFile::exists(bootstrapDocument);
}

void CoreManager::setElevationQuestion(QObject *context, ElevationQuestion::Ask ask)
{
    m_elevationQuestionContext = context;
    m_askElevation = std::move(ask);
}

ElevationQuestion::Answer CoreManager::askElevation(const ElevationQuestion &question) const
{
    if (!m_elevationQuestionContext || !m_askElevation)
        return ElevationQuestion::Answer::Ok;
    return m_askElevation(question);
}

CoreManager::ElevationCheck CoreManager::checkElevation()
{
    setSideBySide(false);
    setRemovalWithRightsChosen(false);
    if (!needsElevationCheck())
        return ElevationCheck::InstallHere;

    QFile file(bootstrapDocument);
    if (!file.open(QIODevice::ReadOnly))
        return ElevationCheck::InstallHere;
    const Model::Instructions bootstrap(m_installerManager->installRoot(),
                                        QJsonDocument::fromJson(file.readAll()).object());
    const QList<Model::ElevationCondition> conditions = bootstrap.elevationConditions();
    if (std::none_of(conditions.cbegin(), conditions.cend(),
                     [](const Model::ElevationCondition &condition) { return condition.isMet(); }))
        return ElevationCheck::InstallHere;
    // Neither question nor prompt: nobody would answer them.
    if (m_silent) {
        logMessage(this,
                   "The old version needs admin privileges to be removed, and a silent run "
                   "does not ask for them; the installation did not start");
        return ElevationCheck::NotAsked;
    }

    const ElevationQuestion::Answer answer = askElevation(
            { InstallerManager::tr("Note"),
              InstallerManager::tr(
                      "To remove the old version, this installer requires admin "
                      "privileges one-time. Please confirm the dialog that will appear."),
              InstallerManager::tr("Other Option") });
    // Closing the first question declines the rights as "Other Option" does:
    // the user is offered the installation without them.
    if (answer != ElevationQuestion::Answer::Ok) {
        const ElevationQuestion::Answer sideBySide = askElevation(
                { InstallerManager::tr("Side by side Installation"),
                  InstallerManager::tr("Without admin privileges the old version will remain and "
                                       "the new one will be installed side by side."),
                  InstallerManager::tr("No") });
        if (sideBySide == ElevationQuestion::Answer::Ok) {
            setSideBySide(true);
            return ElevationCheck::InstallHere;
        }
        if (sideBySide == ElevationQuestion::Answer::Closed) {
            logMessage(this, "The questions about admin privileges were closed unanswered; "
                             "the installation did not start");
            return ElevationCheck::Declined;
        }
    }

    // The engine starts the copy with the rights when it prepares the
    // installation, and waits for it: all else is done here, as the user.
    setRemovalWithRightsChosen(true);
    return ElevationCheck::InstallHere;
}

void CoreManager::startInstall()
{
    enqueueAction(QStringLiteral("started"), QString(), QueuePlace::Back);
    m_installerManager->install();
}

void CoreManager::startUninstall()
{
    m_installerManager->uninstall();
}

void CoreManager::enqueueAction(const QString &action, const QString &logs, QueuePlace place)
{
    m_setupService->enqueue(action, logs, place);
}

bool CoreManager::areReportsSent() const
{
    return m_setupService->isIdle();
}

QNetworkReply *CoreManager::fetchUrl(const QNetworkRequest &request)
{
    return m_setupService->get(request);
}
