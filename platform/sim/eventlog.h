#pragma once

#include <QJsonObject>

namespace platform::sim {

// Appends one event (a JSON object on its own line) to events.log in the
// machine folder: the trace of effects that leave no other mark, such as a
// window asked to close or a program started with "runas". The file is
// locked while writing, so several processes can record at once.
void recordEvent(const QJsonObject &event);

} // namespace platform::sim
