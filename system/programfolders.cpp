#include "system/programfolders.h"

#include "system/shellfolder.h"
#include "system/widetext.h"

#include "platform/environment.h"
#include "platform/shellfolders.h"

using namespace platform;

namespace {

// The folder an environment variable names, with "/" separators; empty when
// it is unset or does not fit MAX_PATH units.
QString environmentFolder(const QString &name)
{
    // Variable names have at most 999 characters.
    constexpr int nameBufferSize = 1000;
    if (name.size() >= nameBufferSize)
        return QString();
    WCHAR value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(wideText(name), value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QString::fromUtf16(value, int(length)).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString programsFolder()
{
    return environmentFolder(QStringLiteral("ProgramFiles"));
}

QStringList programsFolders()
{
    QStringList folders { environmentFolder(QStringLiteral("ProgramFiles")) };
    for (const QString &name :
         { QStringLiteral("ProgramFiles(x86)"), QStringLiteral("ProgramW6432") }) {
        const QString folder = environmentFolder(name);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QString startMenuProgramsFolder()
{
    return shellFolderPath(CSIDL_PROGRAMS);
}
