#pragma once

#include <QByteArray>
#include <QString>

// IBM code page 437, the character set of ZIP entry names written without
// the UTF-8 flag (Windows' compressed folders write German names so: "Ü" is
// 0x9a, "ß" is 0xe1). Its lower half is ASCII.
QString fromCodePage437(const QByteArray &bytes);
