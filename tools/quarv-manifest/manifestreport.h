#pragma once

#include "model/instructions.h"

#include <QJsonObject>

// What the installer will do with a manifest on the current machine, as one
// JSON object whose keys are named after the manifest model's fields: the
// validity flags and why the document is not valid in the mode, the chosen and the listed files, the paths with their
// placeholders resolved, the elevation conditions and whether they are met
// now, the window each auto-close rule would close now, the program each
// uninstall rule would remove now with its command, and the installed copy.
QJsonObject manifestReport(const Model::Instructions &instructions, RunMode mode);
