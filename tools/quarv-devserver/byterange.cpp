/*
 * Turns a Range header into inclusive byte positions within a file, falling back to the whole file
 * for a header it does not accept.
 */
#include "tools/quarv-devserver/byterange.h"

namespace {

bool toOffset(const QByteArray &text, qint64 *value)
{
    // toLongLong accepts signs and blanks; a range's numbers are bare digits.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // Fails for an empty text and for a number too large for qint64, so either makes the range be
    // ignored.
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

} // namespace

ByteRange ByteRange::parse(const QByteArray &header, qint64 size)
{
    ByteRange range;
    // Makes the default result span the file: length() is then size, and 0 for an empty file.
    range.last = size - 1;
    const QByteArray spec = header.trimmed();
    if (!spec.startsWith("bytes=") || spec.contains(','))
        return range;
    const QByteArray set = spec.mid(6).trimmed();
    const int dash = set.indexOf('-');
    if (dash < 0)
        return range;
    const QByteArray firstText = set.left(dash).trimmed();
    const QByteArray lastText = set.mid(dash + 1).trimmed();

    qint64 first = 0;
    qint64 last = size - 1;
    if (firstText.isEmpty()) {
        // "bytes=-N": the last N bytes.
        qint64 suffix = 0;
        if (!toOffset(lastText, &suffix) || lastText.isEmpty())
            return range;
        if (suffix == 0) {
            range.outcome = Unsatisfiable;
            return range;
        }
        // A suffix longer than the file means all of it: -500 of 200 bytes gives 0 to 199.
        first = qMax<qint64>(0, size - suffix);
    } else {
        if (!toOffset(firstText, &first))
            return range;
        if (!lastText.isEmpty()) {
            if (!toOffset(lastText, &last) || last < first)
                return range;
            // With 1000 bytes, "900-2000" becomes 900 to 999.
            last = qMin(last, size - 1);
        }
    }
    if (first >= size) {
        range.outcome = Unsatisfiable;
        return range;
    }
    range.outcome = Part;
    range.first = first;
    range.last = last;
    return range;
}
