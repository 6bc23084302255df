#pragma once

#include <QtGlobal>

class InstallerHost;

// The program's one logging call, callable from any thread: formats like
// QString::asprintf ("%d" takes an int, "%s" UTF-8 text) and adds the line to
// the host's log (the core manager's, in the program).
void logMessage(const InstallerHost *host, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
