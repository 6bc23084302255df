#include "values/installationdocument.h"

#include <QFile>
#include <QJsonDocument>

namespace Model {

QJsonObject readInstallationDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.read(maxDocumentSize + 1);
    if (data.size() > maxDocumentSize)
        return {};
    return QJsonDocument::fromJson(data).object();
}

} // namespace Model
