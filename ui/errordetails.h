#pragma once

#include "base/logline.h"

#include <QList>
#include <QString>

// What a user hands on to support about an error: the words that the window
// showed for it and its cause, as plain text.

// The lines of the log that "Copy details" takes, the newest.
constexpr int detailedLogLines = 50;

// The window's title, the error and its cause as shown (rich text), then the
// last detailedLogLines lines of log, one a line (CR LF, as Windows writes
// text).
[[nodiscard]] QString errorDetails(const QString &title, const QString &error,
                                   const QString &cause, const QList<LogLine> &log);
