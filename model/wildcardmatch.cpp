/*
 * Takes the star off either end of the pattern and accordingly looks for the rest anywhere in the
 * text, at its end or at its start.
 */
#include "model/wildcardmatch.h"

namespace Model {

bool wildcardMatch(const QString &text, const QString &pattern)
{
    const QChar star = QLatin1Char('*');
    const bool leading = pattern.startsWith(star);
    const bool trailing = pattern.endsWith(star);

    if (leading && trailing && pattern.size() > 2)
        return text.contains(pattern.mid(1, pattern.size() - 2), Qt::CaseInsensitive);
    if (leading && pattern.size() > 1)
        return text.endsWith(pattern.mid(1), Qt::CaseInsensitive);
    if (trailing && pattern.size() > 1)
        return text.startsWith(pattern.left(pattern.size() - 1), Qt::CaseInsensitive);
    // A lone "*" also arrives here and fits only the text "*".
    return text.compare(pattern, Qt::CaseInsensitive) == 0;
}

} // namespace Model
