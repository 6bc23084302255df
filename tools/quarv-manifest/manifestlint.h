#pragma once

#include "settings/runmode.h"

#include <QJsonObject>
#include <QStringList>

// What the installer reads past without a word but is almost always a
// mistake: keys it does not know ("product_file", "shortcut", "auto_strat")
// and placeholders it does not replace ("%PATH_APPP%"), whose entries it
// drops. Each warning names the key and the element ("shortcuts"[1]
// "target"). The installed copy (mode Remove) may carry "uid" besides.
QStringList manifestWarnings(const QJsonObject &document, RunMode mode);
