#pragma once

#include "platform/sim/registrytree.h"

#include <QByteArray>
#include <QString>

// The Registry Editor export format ("Windows Registry Editor Version 5.00"),
// the form the simulated registry is kept in and exchanged as.
namespace platform::sim {

// Applies a .reg file (UTF-8, with or without BOM, or UTF-16LE with BOM) to
// tree as the Registry Editor imports it: keys are created, values set,
// "[-KEY]" deletes a key with everything below it and "\"Name\"=-" deletes a
// value. On a file that does not parse, tree is left unchanged and error says
// which line is wrong and why.
bool applyRegFile(const QByteArray &bytes, RegistryTree *tree, QString *error);

// The whole tree as the Registry Editor exports it: UTF-16LE with BOM and
// CRLF line ends, every key in its own block, subkeys after their parent.
QByteArray regFileBytes(const RegistryTree &tree);

} // namespace platform::sim
