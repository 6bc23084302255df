#include "model/entrypaths.h"

#include "files/pathwithin.h"

#include <QRegularExpression>
#include <QStringList>

namespace Model {

namespace {

bool hasParentPart(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators).contains(QStringLiteral(".."));
}

bool isUncPath(const QString &path)
{
    return path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"))
            || path.startsWith(QLatin1String("/\\")) || path.startsWith(QLatin1String("\\/"));
}

} // namespace

QString nameLeavesFolderProblem(const QString &name)
{
    if (hasParentPart(name))
        return QStringLiteral("the name \"%1\" leaves its folder through \"..\"").arg(name);
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return QStringLiteral("the name \"%1\" is a path of its own, not a name in its folder")
                .arg(name);
    return QString();
}

QString programNameProblem(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".."))
        return QStringLiteral("the program name \"%1\" is a path, not a file name in the version "
                              "folder")
                .arg(name);
    return QString();
}

QString iconPathProblem(const QString &icon, const QString &appPath)
{
    if (icon.isEmpty())
        return QString();
    if (isUncPath(icon))
        return QStringLiteral("the icon \"%1\" lies on another machine").arg(icon);
    if (hasParentPart(icon) || !isWithinFolder(icon, appPath))
        return QStringLiteral("the icon \"%1\" lies outside the version folder %2")
                .arg(icon, appPath);
    return QString();
}

} // namespace Model
