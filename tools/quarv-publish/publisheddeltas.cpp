#include "tools/quarv-publish/publisheddeltas.h"

#include "crypto/primitives.h"
#include "delta/deltawriter.h"
#include "values/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {

// The first MAJOR.MINOR.PATCH in a package's file name.
QString versionInName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+\\.\\d+\\.\\d+)"));
    return pattern.match(fileName).captured(1);
}

bool addPackage(const QFileInfo &file, const QString &newPackage, const QString &newVersion,
                QList<EarlierPackage> *packages, QString *error)
{
    if (file.canonicalFilePath() == QFileInfo(newPackage).canonicalFilePath())
        return true;
    const QString version = versionInName(file.fileName());
    if (version.isEmpty()) {
        *error = QStringLiteral("%1: its name holds no version MAJOR.MINOR.PATCH")
                         .arg(file.filePath());
        return false;
    }
    if (Model::Version(version, Model::Version::Strict)
        < Model::Version(newVersion, Model::Version::Strict))
        packages->append({ file.filePath(), version });
    return true;
}

} // namespace

bool earlierPackages(const QStringList &arguments, const QString &newPackage,
                     const QString &newVersion, QList<EarlierPackage> *packages, QString *error)
{
    for (const QString &argument : arguments) {
        const QFileInfo info(argument);
        if (info.isFile()) {
            if (!addPackage(info, newPackage, newVersion, packages, error))
                return false;
            continue;
        }
        if (!info.isDir()) {
            *error = QStringLiteral("%1 is no package and no folder").arg(argument);
            return false;
        }
        const QFileInfoList zips = QDir(argument).entryInfoList({ QStringLiteral("*.zip") },
                                                                QDir::Files, QDir::Name);
        for (const QFileInfo &zip : zips) {
            // Deltas published earlier are no packages.
            if (zip.fileName().contains(QLatin1String("-from-")))
                continue;
            if (!addPackage(zip, newPackage, newVersion, packages, error))
                return false;
        }
    }
    return true;
}

bool writeDeltas(const QList<EarlierPackage> &packages, const QString &newPackage,
                 const QString &newVersion, const QString &baseUrl, double maxRatio,
                 QJsonArray *entries, QString *error)
{
    const QFileInfo package(newPackage);
    for (const EarlierPackage &earlier : packages) {
        const QString name = package.completeBaseName() + QStringLiteral("-from-") + earlier.version
                + QStringLiteral(".zip");
        const QString path = package.dir().filePath(name);
        Delta::WriteSummary summary;
        if (!Delta::writeDelta(earlier.path, earlier.version, newPackage, newVersion, path, error,
                               &summary)) {
            *error = QStringLiteral("cannot write the delta from %1: %2").arg(earlier.path, *error);
            return false;
        }
        const qint64 size = QFileInfo(path).size();
        if (double(size) > maxRatio * double(package.size())) {
            QFile::remove(path);
            std::printf("left out the delta from %s: %lld bytes, more than %g of the package\n",
                        qUtf8Printable(earlier.version), static_cast<long long>(size), maxRatio);
            continue;
        }
        QFile file(path);
        Crypto::Sha512 hash;
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        entries->append(QJsonObject {
                { QStringLiteral("from"), earlier.version },
                { QStringLiteral("url"),
                  baseUrl + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(name)) },
                { QStringLiteral("checksums"),
                  QJsonObject { { QStringLiteral("sha512"),
                                  QString::fromLatin1(hash.result().toHex()) } } },
                { QStringLiteral("size"), double(size) } });
        std::printf("%s\ndelta from %s: %lld bytes (%d unchanged, %d patched, %d whole files)\n",
                    qUtf8Printable(path), qUtf8Printable(earlier.version),
                    static_cast<long long>(size), summary.unchanged, summary.patched,
                    summary.whole);
    }
    return true;
}
