/*
 * Formats the whole text before handing it to the log; host and its log manager must both exist.
 */
#include "base/logmessage.h"

#include "base/installerhost.h"
#include "base/logmanager.h"

#include <cstdarg>

void logMessage(const InstallerHost *host, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString text = QString::vasprintf(format, arguments);
    va_end(arguments);
    host->logManager()->add(text);
}
