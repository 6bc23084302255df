/*
 * Turns path text from an archive into lists of names by text work alone, without looking at the
 * disk. Both public functions use splitPath to refuse absolute forms and hasParentPart to refuse
 * names that still climb; the one for links first takes off and counts the leading ".." parts.
 */
#include "archive/entrypath.h"

#include <algorithm>

namespace {

bool isAbsolute(const QString &path)
{
    const bool driveLetter
            = path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
    return path.startsWith(QLatin1Char('/')) || driveLetter;
}

// Windows drops trailing dots and spaces from a name, so "..." and ".. "
// mean "..".
bool hasParentPart(const QStringList &parts)
{
    for (const QString &part : parts) {
        const bool dotsAndSpaces = std::all_of(part.cbegin(), part.cend(), [](QChar c) {
            return c == QLatin1Char('.') || c == QLatin1Char(' ');
        });
        if (dotsAndSpaces)
            return true;
    }
    return false;
}

// Splits on both separators; false for the forms that are never a plain
// relative path.
bool splitPath(const QString &path, QStringList *parts)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isAbsolute(normalised))
        return false;
    *parts = normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Has to happen before hasParentPart, which would take a lone "." for a parent part and refuse
    // "./a".
    parts->removeAll(QStringLiteral("."));
    return true;
}

} // namespace

bool splitEntryPath(const QString &filePath, QStringList *parts)
{
    return splitPath(filePath, parts) && !hasParentPart(*parts);
}

bool splitLinkTarget(const QString &target, int *levelsUp, QStringList *parts)
{
    if (!splitPath(target, parts))
        return false;
    *levelsUp = 0;
    // Only an exact ".." counts: "../../a" gives 2 and "a", while "../.../a" stops at 1 and is
    // refused.
    while (!parts->isEmpty() && parts->constFirst() == QLatin1String("..")) {
        parts->removeFirst();
        ++*levelsUp;
    }
    return !hasParentPart(*parts);
}
