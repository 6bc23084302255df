#pragma once

#include "values/version.h"

#include <QString>

// The welcome text of the update mode: the version about to be installed and,
// when an older one is installed, that one too; centred and one size larger.
// Empty when there is no target version (null or 0.0.0). Translated in the
// install window's context.
QString versionAnnouncement(const Model::Version &installed, const Model::Version &target);
