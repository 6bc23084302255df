#pragma once

#include <QByteArray>
#include <QString>

namespace platform::sim {

// Replaces the file at path with bytes in one step: they are written to a
// temporary file beside it, which is then renamed over it, so a crash or a
// failed write never leaves half a file. False, with the reason in error
// when given, when the file cannot be written.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace platform::sim
