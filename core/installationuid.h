#pragma once

#include "values/installedversion.h"

#include <QList>
#include <QString>

class InstallerHost;

// The identifier that the newest of the installations (the last of a list in
// ascending version order) keeps in the "package.json" of its folder. Empty
// when there is no installation, no readable file, or no well-formed "uid"
// text in it;
// an older installation's identifier is never read. Logs the file it reads
// and the identifier it finds.
QString newestInstallationUid(const InstallerHost *host,
                              const QList<Model::InstalledVersion> &installations);
