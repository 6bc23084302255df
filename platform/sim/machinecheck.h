#pragma once

#include <QJsonValue>
#include <QString>

namespace platform::sim {

// What is wrong with the value of a top-level machine.json key: a wrong type
// or a number out of range, named by its place in the file (for example
// "isWow64Process2.present must be true or false, not 0"). Empty when the
// value is fine, missing (undefined) or belongs to a key the machine does not
// know.
QString machineValueProblem(const QString &key, const QJsonValue &value);

} // namespace platform::sim
