#pragma once

#include "model/installedsoftware.h"

#include <QList>

// The programs Windows lists as installed: the uninstall keys of the whole
// machine (only when elevated) and of the current user, each in the 64-bit
// and the 32-bit registry view, in that order; every program once.
QList<Model::InstalledSoftware> enumerateInstalledSoftware();
