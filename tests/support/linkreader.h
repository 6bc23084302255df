#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// What Debian's independent reader (lnkinfo of liblnk-utils) finds in a link
// file: its "name: value" lines, by name ("Local path", "Description",
// "Icon location"); empty when it cannot read the file.
inline QMap<QString, QString> readLink(const QString &path)
{
    QProcess lnkinfo;
    lnkinfo.start(QStringLiteral("lnkinfo"), { path });
    if (!lnkinfo.waitForFinished() || lnkinfo.exitCode() != 0)
        return {};
    QMap<QString, QString> fields;
    const QStringList lines
            = QString::fromUtf8(lnkinfo.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon > 0)
            fields.insert(line.left(colon).trimmed(), line.mid(colon + 2));
    }
    return fields;
}
