#include "tools/quarv-manifest/packagecheck.h"

#include "archive/zipreader.h"
#include "crypto/primitives.h"

#include <QFile>

#include <algorithm>

QStringList packageProblems(const QString &path, const QString &label,
                            const Model::RemoteFile &file, const QString &exeName)
{
    QFile package(path);
    Crypto::Sha512 hash;
    if (!package.open(QIODevice::ReadOnly) || !hash.addData(&package))
        return { QStringLiteral("cannot read %1: %2").arg(label, package.errorString()) };
    QStringList problems;
    if (!file.sha512().isEmpty() && hash.result() != file.sha512())
        problems.append(QStringLiteral("%1 does not have the SHA-512 digest \"checksums\"/"
                                       "\"sha512\" names (it has %2): every download would fail "
                                       "its check")
                                .arg(label, QString::fromLatin1(hash.result().toHex())));
    package.close();
    ZipReader zip(path);
    if (!zip.isReadable()) {
        problems.append(QStringLiteral("%1 is not a ZIP archive the installer can read: %2")
                                .arg(label, zip.errorString()));
        return problems;
    }
    const QVector<ZipEntryInfo> entries = zip.entries();
    const bool hasProgram = std::any_of(entries.cbegin(), entries.cend(), [&](const ZipEntryInfo &e) {
        return !e.isDir && e.filePath.compare(exeName, Qt::CaseInsensitive) == 0;
    });
    if (!exeName.isEmpty() && !hasProgram)
        problems.append(QStringLiteral("%1 has no \"%2\" at its top, the program the manifest "
                                       "names: the installation would succeed and then not start "
                                       "it")
                                .arg(label, exeName));
    return problems;
}
