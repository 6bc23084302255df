#pragma once

#include <QString>

// The folders the installer keeps beside the version folders while it
// works. Their names begin with a dot, which no version's name does, so the
// scan of installed versions never takes one for a version: a version is
// unpacked under its staging name and takes its own name only when whole,
// and a version being removed is first given its removal name, so that a
// half-deleted folder is never counted either.
QString stagingFolderName(const QString &versionFolderName);
QString removalFolderName(const QString &versionFolderName);

// Whether the entry name of the installation root is one that a run left
// there: a staging or removal folder, or a file saved under a passing name
// ("NAME.saving").
bool isLeftoverName(const QString &name);
