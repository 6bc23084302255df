#include "engine/signedmanifest.h"

#include <QDateTime>

namespace {

QString timeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

QString trustedCommentRefusal(const Minisign::TrustedComment &comment,
                              const QString &requestedName, std::optional<qint64> newestAccepted,
                              qint64 now)
{
    if (comment.file != requestedName)
        return QStringLiteral("its trusted comment names the file \"%1\", not the requested %2")
                .arg(comment.file, requestedName);
    if (!comment.timestamp)
        return QStringLiteral("its trusted comment carries no signing time");
    if (comment.expires && *comment.expires <= now)
        return QStringLiteral("it expired at %1").arg(timeText(*comment.expires));
    if (newestAccepted && *comment.timestamp < *newestAccepted)
        return QStringLiteral("it was signed at %1, before the manifest accepted here last "
                              "(signed at %2): an older manifest served again")
                .arg(timeText(*comment.timestamp), timeText(*newestAccepted));
    return QString();
}
