#include "crypto/minisignformat.h"

namespace Minisign {

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
            text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

QList<QByteArray> textLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray keyLine(const QByteArray &text)
{
    const QList<QByteArray> lines = textLines(text);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return it->startsWith(untrustedPrefix) ? QByteArray() : *it;
    }
    return {};
}

} // namespace Minisign
