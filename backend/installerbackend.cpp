/*
 * Holds the host pointer and passes the installed-software query to enumerateInstalledSoftware(),
 * adding no cache of its own.
 */
#include "backend/installerbackend.h"

#include "system/installedsoftware.h"

InstallerBackend::InstallerBackend(InstallerHost *host)
    : m_host(host)
{ }

InstallerBackend::~InstallerBackend() = default;

QList<Model::InstalledSoftware> InstallerBackend::installedSoftware() const
{
    return enumerateInstalledSoftware();
}
