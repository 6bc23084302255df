#include "tools/quarv-manifest/deltacheck.h"

#include "archive/extractarchive.h"
#include "crypto/primitives.h"
#include "delta/deltaapplier.h"
#include "files/lockedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace {

bool byPath(const ExtractedFile &a, const ExtractedFile &b)
{
    return a.path < b.path;
}

bool sameFiles(QList<ExtractedFile> a, QList<ExtractedFile> b)
{
    std::sort(a.begin(), a.end(), byPath);
    std::sort(b.begin(), b.end(), byPath);
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const ExtractedFile &x, const ExtractedFile &y) {
                          return x.path == y.path && x.size == y.size && x.sha512 == y.sha512;
                      });
}

// What installing the package gives: its files, or the reason it cannot
// be installed.
bool installInto(const QString &package, const QString &folder, QList<ExtractedFile> *files,
                 QString *reason)
{
    LockedFile file(package);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    return extractArchive(&file, folder, {}, reason, files);
}

// Why applying the delta to an installation of the earlier package does not
// give the package's files; empty when it does.
QString applicationProblem(const QString &delta, const QString &earlier, const QString &version,
                           const QString &package, const QString &newVersion)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return QStringLiteral("cannot make a temporary folder");
    Delta::Base base { version, scratch.filePath(version), {} };
    QString reason;
    QList<ExtractedFile> expected;
    if (!installInto(earlier, base.folder, &base.files, &reason))
        return QStringLiteral("%1 cannot be installed: %2").arg(earlier, reason);
    if (!installInto(package, scratch.filePath(QStringLiteral("expected")), &expected, &reason))
        return QStringLiteral("%1 cannot be installed: %2").arg(package, reason);
    LockedFile file(delta);
    QList<ExtractedFile> made;
    if (!file.open(QIODevice::ReadOnly)
        || !Delta::applyDelta(&file, base, newVersion,
                              scratch.filePath(QStringLiteral(".staging-")) + newVersion, {},
                              &reason, &made))
        return QStringLiteral("it does not apply to %1: %2").arg(earlier, reason);
    if (!sameFiles(made, expected))
        return QStringLiteral("applied to %1 it does not give the files of %2")
                .arg(earlier, package);
    return {};
}

} // namespace

QStringList localDeltaErrors(const QString &manifestPath, const Model::Instructions &instructions,
                             const QString &releasesFolder, QJsonArray *applied)
{
    QStringList errors;
    const QList<Model::RemoteFile> files = instructions.productFiles();
    const QDir folder = QFileInfo(manifestPath).absoluteDir();
    for (int i = 0; i < files.size(); ++i) {
        const Model::RemoteFile &package = files.at(i);
        const QString packagePath = folder.filePath(package.fileName());
        if (package.fileName().isEmpty() || !QFileInfo(packagePath).isFile())
            continue;
        const QList<Model::RemoteFile> deltas = package.deltas();
        for (int j = 0; j < deltas.size(); ++j) {
            const Model::RemoteFile &delta = deltas.at(j);
            const QString where
                    = QStringLiteral("\"product_files\"[%1] \"deltas\"[%2]").arg(i).arg(j);
            const QString deltaPath = folder.filePath(delta.fileName());
            QFile file(deltaPath);
            Crypto::Sha512 hash;
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
                errors.append(QStringLiteral("%1: %2 is not there beside its package")
                                      .arg(where, deltaPath));
                continue;
            }
            if (hash.result() != delta.sha512()
                || (delta.size() >= 0 && file.size() != delta.size())) {
                errors.append(QStringLiteral("%1: %2 does not have the listed digest and size: "
                                             "every installer would download the full package "
                                             "after it")
                                      .arg(where, deltaPath));
                continue;
            }
            const QString version = delta.version().toString();
            QString earlierName = package.fileName();
            earlierName.replace(package.version().toString(), version);
            const QString earlier = QDir(releasesFolder).filePath(earlierName);
            if (earlierName == package.fileName() || !QFileInfo(earlier).isFile())
                continue;
            applied->append(deltaPath);
            const QString problem = applicationProblem(deltaPath, earlier, version, packagePath,
                                                       package.version().toString());
            if (!problem.isEmpty())
                errors.append(QStringLiteral("%1: %2").arg(where, problem));
        }
    }
    return errors;
}
