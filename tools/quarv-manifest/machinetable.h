#pragma once

#include "settings/runmode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// Which files a manifest gives each kind of machine the installer runs on:
// x86, x86_64 and ARM64 Windows in the versions in use (7, 8.1, 10 and 11,
// as far as each exists for the architecture), read for each machine as the
// installer reads it there. A staged release ("rollout") divides a kind of
// machine by rollout number: each row lists its shares, the numbers that
// get one choice of files, and names as its own files those of the last
// share, the machines no staged release has reached yet.
struct MachineTable
{
    QJsonArray rows; // one object per machine
    QString text; // the same as a table for people
    QStringList errors; // what makes the manifest unusable on some machine
    QStringList warnings; // machines left with no package, files no machine gets
    QList<int> productsChosen; // the indexes of "product_files" some machine gets
};

MachineTable machineTable(const QString &installRoot, const QJsonObject &document, RunMode mode);
