#pragma once

#include <QStringList>

class InstallerHost;

// What an elevated copy of the installer is started with: this run's
// arguments without the first one, the program's own path (the shell passes
// the program separately, and a path holding "update" or "uninstall" read back
// as an argument would change the copy's run mode), and "-force" unless it is
// already there, so that the copy installs without waiting for a click.
QStringList elevatedRestartArguments(const QStringList &arguments);

// Starts this program again with administrator rights, with the arguments
// above, and returns at once. False when it did not start (the user refused
// the elevation prompt, or the program could not be run).
bool restartElevated(const InstallerHost *host);
