#pragma once

#include <QString>

#include <optional>

// The fields of a minisign trusted comment: tab-separated "name:value"
// pairs, as minisign writes them ("timestamp:SECONDS\tfile:NAME\thashed"),
// and "expires:SECONDS", which quarv-publish adds when asked to. The global
// signature covers the comment, so whoever signed the manifest said these.
namespace Minisign {

struct TrustedComment
{
    std::optional<qint64> timestamp; // seconds since 1970 (UTC) of signing
    QString file; // the signed file's name; empty when not named
    std::optional<qint64> expires; // seconds since 1970 from which it is stale
};

// A field that is not a decimal number where one is expected is absent;
// a field named twice counts as absent too, as it says two things.
TrustedComment parseTrustedComment(const QString &text);
// The comment quarv-publish signs with.
QString trustedCommentText(qint64 timestamp, const QString &file,
                           std::optional<qint64> expires = std::nullopt);

} // namespace Minisign
