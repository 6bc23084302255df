#include "core/coremanager.h"

#include "core/localemanager.h"
#include "engine/installermanager.h"
#include "base/logmanager.h"
#include "base/logmessage.h"
#include "system/osversion.h"

#include <QFile>
#include <QFontDatabase>

CoreManager::CoreManager(RunMode mode)
    : QObject(nullptr)
    , m_mode(mode)
{
    m_logManager = new LogManager(this);
    m_installerManager = new InstallerManager(this, mode, this);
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

QString CoreManager::uid() const
{
    QReadLocker locker(&m_lock);
    return m_uid;
}

InstallerManager *CoreManager::installerManager() const
{
    return m_installerManager;
}

LogManager *CoreManager::logManager() const
{
    return m_logManager;
}

void CoreManager::start()
{
    logMessage(this, "Installer started");
    logMessage(this, "System version is: %s", qUtf8Printable(systemVersion().toString()));
    logMessage(this, "Native arch: %s", qUtf8Printable(architectureName(nativeArchitecture())));
    logMessage(this, "Native bitness: %d bit", nativeBitness());
}

// Placeholders until the setup service client and the elevation check land.
bool CoreManager::checkElevation(QWidget *)
{
    return true;
}

void CoreManager::startInstall()
{
    m_installerManager->install();
}

void CoreManager::startUninstall()
{
    m_installerManager->uninstall();
}

void CoreManager::enqueueAction(const QString &, const QString &, bool) {}

QNetworkReply *CoreManager::fetchUrl(const QString &)
{
    return nullptr;
}
