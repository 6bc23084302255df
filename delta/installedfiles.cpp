#include "delta/installedfiles.h"

#include <QJsonArray>

namespace Delta {

QList<ExtractedFile> installedFiles(const QJsonObject &installationDocument)
{
    QList<ExtractedFile> files;
    const QJsonArray list = installationDocument.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        const QJsonValue size = file.value(QStringLiteral("size"));
        const QByteArray sha512
                = QByteArray::fromHex(file.value(QStringLiteral("sha512")).toString().toLatin1());
        if (path.isEmpty() || !size.isDouble() || size.toDouble() < 0 || sha512.size() != 64)
            continue;
        files.append({ path, qint64(size.toDouble()), sha512 });
    }
    return files;
}

} // namespace Delta
