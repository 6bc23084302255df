/*
 * Turns wide strings into Qt strings and drive paths into files below the machine folder, which is
 * created on the way when absent.
 */
#include "platform/sim/nativepath.h"

#include "platform/sim/machinefolder.h"

namespace platform::sim {

QString fromWide(const WCHAR *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

QString realPath(const QString &nativePath)
{
    const bool driveForm = nativePath.size() >= 3 && nativePath.at(0).isLetter()
            && nativePath.at(0).unicode() < 0x80 && nativePath.at(1) == QLatin1Char(':')
            && (nativePath.at(2) == QLatin1Char('\\') || nativePath.at(2) == QLatin1Char('/'));
    if (!driveForm)
        return nativePath;
    // Dropping only the letter and colon keeps the leading separator: "c:\Windows\x" becomes
    // "drives/C/Windows/x".
    QString rest = nativePath.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return machineFile(QStringLiteral("drives/") + nativePath.at(0).toUpper() + rest);
}

} // namespace platform::sim
