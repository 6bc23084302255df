#include "engine/installermanager.h"

// Placeholder until the engine lands: the facade's interface with no work
// behind it, so the core and the windows can be built against it.

InstallerManager::InstallerManager(InstallerHost *, RunMode mode, QObject *parent)
    : QObject(parent)
    , d(nullptr)
    , m_mode(mode)
{
}

InstallerManager::~InstallerManager() = default;

void InstallerManager::install() {}
void InstallerManager::retry() {}
void InstallerManager::uninstall() {}
void InstallerManager::refresh() {}
void InstallerManager::cleanUp() {}

QList<Model::InstalledVersion> InstallerManager::installedVersions() const
{
    return {};
}

Model::Version InstallerManager::targetVersion() const
{
    return {};
}

RunMode InstallerManager::runMode() const
{
    return m_mode;
}

QString InstallerManager::installRoot() const
{
    return {};
}

void InstallerManager::setInstallInfoText(const QString &) {}
