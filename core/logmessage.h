#pragma once

#include <QtGlobal>

class CoreManager;

// The program's one logging call, callable from any thread: formats like
// QString::asprintf ("%d" takes an int, "%s" UTF-8 text) and adds the line to
// the core manager's log.
void logMessage(CoreManager *core, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
