#include "system/shellfolder.h"

using namespace platform;

namespace {

QString withForwardSlashes(const WCHAR *path)
{
    return QString::fromUtf16(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString shellFolderPath(int csidl)
{
    WCHAR path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return QString();
    return withForwardSlashes(path);
}

QString knownFolderPath(const KNOWNFOLDERID &folder)
{
    WCHAR *path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
    // The shell's memory is freed whatever the outcome.
    const QString found = SUCCEEDED(result) && path ? withForwardSlashes(path) : QString();
    CoTaskMemFree(path);
    return found;
}
