#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The earlier packages to write deltas from: each argument of --delta-from
// is a published package (a ZIP whose name holds its version, as
// PROGRAM-VERSION-ARCH.zip does) or a folder of them. Packages of the new
// version or a later one, and the new package itself, are passed over.
// False with the reason when an argument is neither, or a package's name
// holds no version.
struct EarlierPackage
{
    QString path;
    QString version;
};
bool earlierPackages(const QStringList &arguments, const QString &newPackage,
                     const QString &newVersion, QList<EarlierPackage> *packages, QString *error);

// Writes one delta per earlier package beside the new package
// ("<package>-from-<version>.zip") and gives their manifest entries
// ("from", "url", "checksums", "size"). A delta larger than maxRatio times
// the package is left out (and removed), since then the package is the
// better download. Each delta written or left out is named on standard
// output. False with the reason when one cannot be written.
bool writeDeltas(const QList<EarlierPackage> &packages, const QString &newPackage,
                 const QString &newVersion, const QString &baseUrl, double maxRatio,
                 QJsonArray *entries, QString *error);
