#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The manifest most tests serve or read: Quarv ("quarv.exe") at version,
// with the packages given.
inline QJsonObject quarvManifest(const QString &version, const QJsonArray &productFiles = {})
{
    QJsonObject manifest { { QStringLiteral("exe_base_name"), QStringLiteral("quarv") },
                           { QStringLiteral("app_name"), QStringLiteral("Quarv") },
                           { QStringLiteral("app_version"), version } };
    if (!productFiles.isEmpty())
        manifest.insert(QStringLiteral("product_files"), productFiles);
    return manifest;
}

// A package of a manifest: the file at url, whose SHA-512 is sha512Hex, for
// the machines that os names.
inline QJsonObject productFile(const QString &url, const QString &sha512Hex,
                               const QString &os = QStringLiteral("windows"))
{
    return { { QStringLiteral("os"), os },
             { QStringLiteral("url"), url },
             { QStringLiteral("checksums"),
               QJsonObject { { QStringLiteral("sha512"), sha512Hex } } } };
}
