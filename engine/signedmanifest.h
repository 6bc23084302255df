#pragma once

#include "crypto/trustedcomment.h"

#include <QString>

#include <optional>

// What the trusted comment of a manifest whose signature verified must say
// for the manifest to be used: that it is the manifest asked for (the beta
// manifest is no stand-in for the other), when it was signed, that it has not
// expired, and that it is not older than the newest one this user's
// installer has accepted for it (an older one is served again to take the
// user back to an older release). Gives why not, for the log; empty when it
// is to be used.
[[nodiscard]] QString trustedCommentRefusal(const Minisign::TrustedComment &comment,
                                            const QString &requestedName,
                                            std::optional<qint64> newestAccepted, qint64 now);
