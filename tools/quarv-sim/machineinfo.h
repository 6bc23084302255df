#pragma once

#include <QJsonObject>
#include <QString>

// What the installer sees of the current simulated machine, asked through the
// same system queries the installer uses.
QJsonObject machineInfo();

// The same as readable text, one fact a line.
QString machineInfoText(const QJsonObject &info);
