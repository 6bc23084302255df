/*
 * Formats the whole message on the calling thread, then hands the finished text to the core's log.
 */
#include "core/logmessage.h"

#include "core/coremanager.h"
#include "core/logmanager.h"

#include <cstdarg>

void logMessage(CoreManager *core, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString text = QString::vasprintf(format, arguments);
    va_end(arguments);
    core->logManager()->add(text);
}
