#include "tools/quarv-manifest/packagecheck.h"

#include "archive/zipreader.h"
#include "crypto/primitives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// The packages that lie beside the manifest under their file names, as
// quarv-publish writes them, checked against their entries: whether each
// holds the program and has its digest. Those not there are left to --fetch.
QStringList localPackageErrors(const QString &manifestPath,
                               const Model::Instructions &instructions, QJsonArray *checked)
{
    QStringList errors;
    const QList<Model::RemoteFile> files = instructions.productFiles();
    const QDir folder = QFileInfo(manifestPath).absoluteDir();
    for (int i = 0; i < files.size(); ++i) {
        const QString name = files.at(i).fileName();
        if (name.isEmpty() || !QFileInfo(folder.filePath(name)).isFile())
            continue;
        checked->append(folder.filePath(name));
        for (const QString &problem :
             packageProblems(folder.filePath(name), folder.filePath(name), files.at(i),
                             instructions.exeName()))
            errors.append(QStringLiteral("\"product_files\"[%1]: %2").arg(i).arg(problem));
    }
    return errors;
}
