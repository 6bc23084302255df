#pragma once

#include "platform/types.h"

#include <QStringList>

namespace platform::sim {

// The simulated Windows Installer (MsiExec.exe) run with these arguments;
// gives its exit code. It knows one command, the silent removal of a
// product, "/x {ProductCode} /qn": a product of the machine's product
// database (platform/sim/msiproducts.h), installed or advertised, leaves it,
// its uninstall entry goes from HKEY_LOCAL_MACHINE (both registry views) and
// HKEY_CURRENT_USER, and the exit code is 0; 1605 when the database does not
// hold it for this user or the machine, and nothing changes. Switches
// start with "/" or "-" and ignore letter case; "/uninstall" stands for
// "/x", and "/q" and "/quiet" for "/qn". Anything else is a bad command
// line (1639), as is a product code that is not a GUID in braces.
DWORD runMsiExec(const QStringList &arguments);

} // namespace platform::sim
