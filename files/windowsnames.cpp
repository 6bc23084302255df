#include "files/windowsnames.h"

#include <QHash>

namespace {

// Windows opens these as devices whatever extension follows, so a file of
// that name can never be made. The superscript forms are listed by Windows'
// own documentation of file names, the console names by CreateFile's.
bool isDeviceName(const QString &name)
{
    static const QStringList devices {
        QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
    };
    // The part before the first dot, trailing spaces dropped as Windows
    // drops them: "nul .txt" is NUL too.
    QString base = name.left(name.indexOf(QLatin1Char('.'))).toUpper();
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    if (devices.contains(base))
        return true;
    if (base.size() != 4
        || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar number = base.at(3);
    return (number >= QLatin1Char('1') && number <= QLatin1Char('9')) || number == QChar(0x00b9)
            || number == QChar(0x00b2) || number == QChar(0x00b3);
}

} // namespace

QString windowsNameProblem(const QString &name)
{
    if (isDeviceName(name))
        return QStringLiteral("\"%1\" names a device on Windows").arg(name);
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("\"%1\" holds a \":\", which names a stream of a file on Windows")
                .arg(name);
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("\"%1\" ends in a dot or space, which Windows drops").arg(name);
    static const QString forbidden = QStringLiteral("<>\"|?*/\\");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return QStringLiteral("\"%1\" holds a \"%2\", which Windows forbids in names")
                    .arg(name, QString(c));
        // Windows forbids U+0001 to U+001F; the other control characters
        // are no more welcome in a file name.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("\"%1\" holds the control character U+%2")
                    .arg(name,
                         QString::number(c.unicode(), 16)
                                 .rightJustified(4, QLatin1Char('0'))
                                 .toUpper());
    }
    return QString();
}

QString windowsPathProblem(const QStringList &names)
{
    for (const QString &name : names) {
        const QString problem = windowsNameProblem(name);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString caseClashProblem(const QStringList &paths, int *index)
{
    // Folded one character at a time, as Windows compares names: "ß" and
    // "ss" stay apart.
    QHash<QString, int> seen;
    for (int i = 0; i < paths.size(); ++i) {
        const QString folded = paths.at(i).toCaseFolded();
        const auto found = seen.constFind(folded);
        if (found == seen.constEnd()) {
            seen.insert(folded, i);
        } else if (paths.at(found.value()) != paths.at(i)) {
            *index = i;
            return QStringLiteral("differs from \"%1\" only in letter case, and Windows takes "
                                  "them for one")
                    .arg(paths.at(found.value()));
        }
    }
    return QString();
}
