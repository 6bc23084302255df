#pragma once

#include <QByteArray>
#include <QString>

// The Shell Link Binary File Format (MS-SHLLINK) as Windows writes a link to
// a local file: the header, the link info with the target's local base path,
// and the description and icon location as Unicode strings.
namespace platform::sim {

struct ShellLinkContent
{
    QString target; // the target's path as the link stores it; empty: none
    QString realTarget; // the file whose attributes, times and size the header records
    QString description;
    QString iconLocation; // empty: no icon location
    int iconIndex = 0;
};

QByteArray shellLinkFileData(const ShellLinkContent &content);

} // namespace platform::sim
