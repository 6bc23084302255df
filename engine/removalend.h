#pragma once

#include <QString>

// The end of a removal that took the last version: the installer copy in
// the installation root, which the uninstall entry starts, goes too, and the
// root with it when nothing else is left in it. Windows cannot delete the
// file of a running program, so an uninstaller that is that copy leaves the
// work to a copy of itself in the temporary folder, started as
// "<copy> -finish-removal <process id>", which waits until the uninstaller
// has ended and then calls finishRemoval.

// The argument that tells the installer it is that copy.
[[nodiscard]] QString finishRemovalArgument();

// The copy's work, once the uninstaller has ended: the installer copy goes
// unless an uninstall entry still starts it (the uninstaller was killed
// before it deleted the entry) or a folder in the installation root shows an
// installation (a version, or one being made or removed), then the root
// when it is empty. Nothing else is deleted.
void finishRemoval();
