#pragma once

#include "model/instructions.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The deltas of every package that lies beside the manifest, checked as
// quarv-publish writes them: each delta lies beside the package under its
// file name, with its size and digest; and where the earlier package it
// starts from lies in releasesFolder under the package's name with that
// version ("quarv-1.0.0-x86.zip" for a delta of "quarv-1.1.0-x86.zip"),
// applying the delta to an installation of it gives exactly the package's
// files. Each reason names the element; the deltas applied go to applied.
QStringList localDeltaErrors(const QString &manifestPath, const Model::Instructions &instructions,
                             const QString &releasesFolder, QJsonArray *applied);
