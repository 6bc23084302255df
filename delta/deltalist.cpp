#include "delta/deltalist.h"

#include "archive/entrypath.h"
#include "files/windowsnames.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

namespace {

const QString formatName = QStringLiteral("quarv-delta 1");
constexpr int sha512Size = 64;
constexpr double maxFileSize = 9007199254740992.0; // 2^53, exact in JSON
constexpr platform::DWORD maxMode = 0777;

// The names "delta.json" gives the kinds and sources, in the order of the
// enums' values.
const QStringList kindNames { QStringLiteral("folder"), QStringLiteral("file"),
                              QStringLiteral("link") };
const QStringList sourceNames { QStringLiteral("base"), QStringLiteral("whole"),
                                QStringLiteral("patch") };

QString kindName(DeltaEntry::Kind kind)
{
    return kindNames.at(int(kind));
}

QString sourceName(DeltaEntry::Source source)
{
    return sourceNames.at(int(source));
}

// A digest as "delta.json" writes it: 128 hex digits.
bool readDigest(const QJsonObject &object, const QString &key, QByteArray *digest)
{
    const QString text = object.value(key).toString();
    if (text.size() != 2 * sha512Size)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    *digest = QByteArray::fromHex(text.toLatin1());
    return digest->size() == sha512Size;
}

bool readNumber(const QJsonObject &object, const QString &key, double max, qint64 *number)
{
    const QJsonValue value = object.value(key);
    const double n = value.toDouble(-1);
    if (!value.isDouble() || n < 0 || n > max || n != double(qint64(n)))
        return false;
    *number = qint64(n);
    return true;
}

class ListReader
{
public:
    bool read(const QJsonObject &object, DeltaList *list);
    QString reason;

private:
    bool fail(const QString &text)
    {
        reason = text;
        return false;
    }
    bool failEntry(int index, const QString &text)
    {
        return fail(QStringLiteral("\"entries\"[%1]: %2").arg(index).arg(text));
    }
    bool readEntry(int index, const QJsonObject &object, DeltaEntry *entry);
    bool readFile(int index, const QJsonObject &object, DeltaEntry *entry);
};

bool ListReader::readFile(int index, const QJsonObject &object, DeltaEntry *entry)
{
    if (!readNumber(object, QStringLiteral("size"), maxFileSize, &entry->size))
        return failEntry(index, QStringLiteral("\"size\" is not a whole number of bytes"));
    if (!readDigest(object, QStringLiteral("sha512"), &entry->sha512))
        return failEntry(index, QStringLiteral("\"sha512\" is not 128 hex digits"));
    const int source = sourceNames.indexOf(object.value(QStringLiteral("source")).toString());
    if (source < 0)
        return failEntry(index, QStringLiteral("\"source\" is not base, whole or patch"));
    entry->source = DeltaEntry::Source(source);
    if (entry->source != DeltaEntry::Source::Patch)
        return true;
    if (!readDigest(object, QStringLiteral("base_sha512"), &entry->baseSha512))
        return failEntry(index, QStringLiteral("\"base_sha512\" is not 128 hex digits"));
    if (entry->size > Delta::maxPatchedFileSize)
        return failEntry(index,
                         QStringLiteral("a patched file is larger than %1 bytes")
                                 .arg(Delta::maxPatchedFileSize));
    return true;
}

bool ListReader::readEntry(int index, const QJsonObject &object, DeltaEntry *entry)
{
    entry->path = object.value(QStringLiteral("path")).toString();
    QStringList parts;
    if (!splitEntryPath(entry->path, &parts) || parts.isEmpty())
        return failEntry(index, QStringLiteral("\"path\" does not name a place inside the folder"));
    const QString nameProblem = windowsPathProblem(parts);
    if (!nameProblem.isEmpty())
        return failEntry(index, nameProblem);
    // One spelling of each path, so that paths compare as texts.
    if (parts.join(QLatin1Char('/')) != entry->path)
        return failEntry(index,
                         QStringLiteral("\"path\" is not written as plain names "
                                        "between single \"/\""));
    const int kind = kindNames.indexOf(object.value(QStringLiteral("type")).toString());
    if (kind == int(DeltaEntry::Kind::Link)) {
        entry->kind = DeltaEntry::Kind::Link;
        entry->target = object.value(QStringLiteral("target")).toString();
        int levelsUp = 0;
        QStringList targetParts;
        if (entry->target.isEmpty() || !splitLinkTarget(entry->target, &levelsUp, &targetParts)
            || levelsUp >= parts.size())
            return failEntry(index, QStringLiteral("the link leads outside the folder"));
        return true;
    }
    qint64 mode = 0;
    if (!readNumber(object, QStringLiteral("mode"), maxMode, &mode))
        return failEntry(index, QStringLiteral("\"mode\" is not a Unix mode from 0 to 0777"));
    entry->mode = platform::DWORD(mode);
    if (kind < 0)
        return failEntry(index, QStringLiteral("\"type\" is not folder, file or link"));
    entry->kind = DeltaEntry::Kind(kind);
    return entry->kind == DeltaEntry::Kind::Folder || readFile(index, object, entry);
}

bool ListReader::read(const QJsonObject &object, DeltaList *list)
{
    if (object.value(QStringLiteral("format")).toString() != formatName)
        return fail(QStringLiteral("\"format\" is not \"%1\"").arg(formatName));
    list->from = object.value(QStringLiteral("from")).toString();
    list->to = object.value(QStringLiteral("to")).toString();
    if (list->from.isEmpty() || list->to.isEmpty())
        return fail(QStringLiteral("\"from\" or \"to\" is missing"));
    const QJsonArray entries = object.value(QStringLiteral("entries")).toArray();
    list->entries.clear();
    list->entries.reserve(entries.size());
    QStringList paths;
    QSet<QString> links;
    for (int i = 0; i < entries.size(); ++i) {
        DeltaEntry entry;
        if (!readEntry(i, entries.at(i).toObject(), &entry))
            return false;
        paths.append(entry.path);
        if (entry.kind == DeltaEntry::Kind::Link)
            links.insert(entry.path);
        list->entries.append(entry);
    }
    // Nothing lies below a link: every place is reached through real
    // folders, so no entry can be written through a link of the list.
    for (int i = 0; i < paths.size(); ++i) {
        for (int slash = paths.at(i).indexOf(QLatin1Char('/')); slash >= 0;
             slash = paths.at(i).indexOf(QLatin1Char('/'), slash + 1)) {
            if (links.contains(paths.at(i).left(slash)))
                return failEntry(i, QStringLiteral("the entry lies below a link"));
        }
    }
    int clash = -1;
    const QString clashProblem = caseClashProblem(paths, &clash);
    if (!clashProblem.isEmpty())
        return failEntry(clash, clashProblem);
    return true;
}

} // namespace

namespace Delta {

QString wholeEntryName(const QString &path)
{
    return QStringLiteral("whole/") + path;
}

QString patchEntryName(const QString &path)
{
    return QStringLiteral("patch/") + path;
}

QJsonObject toJson(const DeltaList &list)
{
    QJsonArray entries;
    for (const DeltaEntry &entry : list.entries) {
        QJsonObject object { { QStringLiteral("path"), entry.path },
                             { QStringLiteral("type"), kindName(entry.kind) } };
        if (entry.kind == DeltaEntry::Kind::Link) {
            object.insert(QStringLiteral("target"), entry.target);
        } else {
            object.insert(QStringLiteral("mode"), double(entry.mode));
        }
        if (entry.kind == DeltaEntry::Kind::File) {
            object.insert(QStringLiteral("size"), double(entry.size));
            object.insert(QStringLiteral("sha512"), QString::fromLatin1(entry.sha512.toHex()));
            object.insert(QStringLiteral("source"), sourceName(entry.source));
            if (entry.source == DeltaEntry::Source::Patch)
                object.insert(QStringLiteral("base_sha512"),
                              QString::fromLatin1(entry.baseSha512.toHex()));
        }
        entries.append(object);
    }
    return { { QStringLiteral("format"), formatName },
             { QStringLiteral("from"), list.from },
             { QStringLiteral("to"), list.to },
             { QStringLiteral("entries"), entries } };
}

bool fromJson(const QJsonObject &object, DeltaList *list, QString *reason)
{
    ListReader reader;
    if (reader.read(object, list))
        return true;
    if (reason)
        *reason = reader.reason;
    return false;
}

} // namespace Delta
