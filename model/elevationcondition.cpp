/*
 * Turns a manifest's folder pattern into concrete places to search and tells whether a matching
 * folder exists there. The constructor expands the pattern once, through the Instructions it is
 * given, and keeps the result; isMet reads the disk anew on each call, so its answer can change
 * while the locations stay fixed.
 */
#include "model/elevationcondition.h"

#include "model/instructions.h"
#include "model/wildcardmatch.h"

#include <QDir>
#include <QJsonValue>
#include <QSharedData>

namespace Model {

class ElevationConditionData : public QSharedData
{
public:
    QString filePattern;
    QList<ElevationCondition::Location> locations;
};

ElevationCondition::ElevationCondition()
    : d(new ElevationConditionData)
{ }

ElevationCondition::ElevationCondition(const Instructions &instructions, const QJsonObject &element)
    : d(new ElevationConditionData)
{
    d->filePattern = element.value(QLatin1String("file_pattern")).toString();
    // Expanded before it is split, because one pattern can yield several paths, each with its own
    // directory.
    const QStringList expansions = instructions.resolvePlaceholdersAll(d->filePattern);
    for (const QString &expansion : expansions) {
        // "C:/Programs/Quarv*" gives directory "C:/Programs" and name pattern "Quarv*", so
        // wildcards work only in the last component. A text without a slash, such as an empty one,
        // adds no location, and Instructions drops a condition left with none.
        const int slash = expansion.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        d->locations.append({ expansion.left(slash), expansion.mid(slash + 1) });
    }
}

ElevationCondition::ElevationCondition(const ElevationCondition &other) = default;
ElevationCondition &ElevationCondition::operator=(const ElevationCondition &other) = default;
ElevationCondition::~ElevationCondition() = default;

QString ElevationCondition::filePattern() const
{
    return d->filePattern;
}

QList<ElevationCondition::Location> ElevationCondition::locations() const
{
    return d->locations;
}

bool ElevationCondition::hasLocations() const
{
    return !d->locations.isEmpty();
}

bool ElevationCondition::isMet() const
{
    for (const Location &location : qAsConst(d->locations)) {
        // An empty directory names no folder (QDir would read it as the
        // current one).
        if (location.directory.isEmpty())
            continue;
        // Without QDir::Hidden hidden entries are left out; a missing folder
        // lists nothing.
        const QStringList names
                = QDir(location.directory)
                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            if (wildcardMatch(name, location.namePattern))
                return true;
        }
    }
    return false;
}

} // namespace Model
