#include "tools/quarv-manifest/manifestlint.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The keys of one kind of object, and which of its texts take placeholders.
struct ObjectKind
{
    QStringList keys;
    QStringList placeholderKeys;
};

const ObjectKind fileObject { { QStringLiteral("os"), QStringLiteral("url"),
                                QStringLiteral("version"), QStringLiteral("checksums"),
                                QStringLiteral("size"), QStringLiteral("rollout") },
                              {} };
const ObjectKind productFileObject { fileObject.keys + QStringList { QStringLiteral("deltas") },
                                     {} };
const ObjectKind deltaObject { { QStringLiteral("from"), QStringLiteral("url"),
                                 QStringLiteral("checksums"), QStringLiteral("size") },
                               {} };
const ObjectKind folderObject { { QStringLiteral("name"), QStringLiteral("folder"),
                                  QStringLiteral("uninstall_remove") },
                                { QStringLiteral("folder") } };
const ObjectKind shortcutObject { { QStringLiteral("os"), QStringLiteral("name"),
                                    QStringLiteral("folder"), QStringLiteral("target"),
                                    QStringLiteral("icon") },
                                  { QStringLiteral("folder"), QStringLiteral("target"),
                                    QStringLiteral("icon") } };
const ObjectKind ruleObject { { QStringLiteral("os"), QStringLiteral("patterns") }, {} };
const ObjectKind elevationObject { { QStringLiteral("file_pattern") },
                                   { QStringLiteral("file_pattern") } };

QString unknownKey(const QString &where, const QString &key)
{
    return QStringLiteral("%1\"%2\" is not a key the installer reads; it is ignored")
            .arg(where, key);
}

// Why a placeholder of the text is not replaced; one warning each.
QStringList placeholderWarnings(const QString &where, const QString &text)
{
    // The placeholders and whether their letter case counts.
    static const QList<QPair<QString, bool>> known {
        { QStringLiteral("%PATH_PROGRAMS%"), true },  { QStringLiteral("%STARTMENU_PROGRAMS%"), true },
        { QStringLiteral("%APP_EXE_NAME%"), true },   { QStringLiteral("%PATH_APP%"), false },
        { QStringLiteral("%PATH_DESKTOP%"), false },  { QStringLiteral("%PATH_DOWNLOADS%"), false },
    };
    static const QRegularExpression placeholder(QStringLiteral("%[A-Za-z0-9\\-_]+%"));
    QStringList warnings;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured();
        QString why;
        const auto entry = std::find_if(known.cbegin(), known.cend(), [&](const auto &k) {
            return word.compare(k.first, Qt::CaseInsensitive) == 0;
        });
        if (entry == known.cend())
            why = QStringLiteral("is not a placeholder the installer knows");
        else if (entry->second && word != entry->first)
            why = QStringLiteral("must be written %1, in capitals").arg(entry->first);
        else if (entry->first == QLatin1String("%PATH_PROGRAMS%") && match.capturedStart() != 0)
            why = QStringLiteral("stands for a folder only at the very start of the text");
        if (!why.isEmpty())
            warnings.append(QStringLiteral("%1: %2 %3, so the entry is dropped")
                                    .arg(where, word, why));
    }
    return warnings;
}

QStringList objectWarnings(const QString &where, const QJsonObject &object,
                           const ObjectKind &kind)
{
    QStringList warnings;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!kind.keys.contains(it.key()))
            warnings.append(unknownKey(where, it.key()));
        else if (kind.placeholderKeys.contains(it.key()))
            warnings += placeholderWarnings(
                    QStringLiteral("%1\"%2\"").arg(where, it.key()), it.value().toString());
    }
    if (kind.keys.contains(QLatin1String("checksums"))) {
        const QJsonObject checksums = object.value(QLatin1String("checksums")).toObject();
        for (auto it = checksums.begin(); it != checksums.end(); ++it) {
            if (it.key() != QLatin1String("sha512"))
                warnings.append(unknownKey(where + QStringLiteral("\"checksums\"/"), it.key()));
        }
    }
    if (&kind == &productFileObject) {
        const QJsonArray deltas = object.value(QLatin1String("deltas")).toArray();
        for (int i = 0; i < deltas.size(); ++i)
            warnings += objectWarnings(QStringLiteral("%1\"deltas\"[%2] ").arg(where).arg(i),
                                       deltas.at(i).toObject(), deltaObject);
    }
    return warnings;
}

QStringList listWarnings(const QJsonObject &document, const QString &key, const ObjectKind &kind)
{
    QStringList warnings;
    const QJsonArray list = document.value(key).toArray();
    for (int i = 0; i < list.size(); ++i)
        warnings += objectWarnings(QStringLiteral("\"%1\"[%2] ").arg(key).arg(i),
                                   list.at(i).toObject(), kind);
    return warnings;
}

} // namespace

QStringList manifestWarnings(const QJsonObject &document, RunMode mode)
{
    static const QList<QPair<QString, const ObjectKind *>> lists {
        { QStringLiteral("installer_files"), &fileObject },
        { QStringLiteral("product_files"), &productFileObject },
        { QStringLiteral("elevation_conditions"), &elevationObject },
        { QStringLiteral("auto_close"), &ruleObject },
        { QStringLiteral("uninstall"), &ruleObject },
        { QStringLiteral("folders"), &folderObject },
        { QStringLiteral("shortcuts"), &shortcutObject },
    };
    QStringList topKeys { QStringLiteral("exe_base_name"), QStringLiteral("exe_name"),
                          QStringLiteral("app_name"),      QStringLiteral("app_version"),
                          QStringLiteral("install_texts"), QStringLiteral("auto_start") };
    // What an installation's "package.json" keeps besides the manifest's keys.
    if (mode == RunMode::Remove)
        topKeys += QStringList { QStringLiteral("uid"), QStringLiteral("channel"),
                                 QStringLiteral("rollout_number") };
    QStringList warnings;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const bool isList = std::any_of(lists.cbegin(), lists.cend(),
                                        [&](const auto &list) { return list.first == it.key(); });
        if (!isList && !topKeys.contains(it.key()))
            warnings.append(unknownKey(QString(), it.key()));
    }
    warnings += placeholderWarnings(QStringLiteral("\"auto_start\""),
                                    document.value(QLatin1String("auto_start")).toString());
    for (const auto &list : lists)
        warnings += listWarnings(document, list.first, *list.second);
    return warnings;
}
