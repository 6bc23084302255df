/*
 * Lists the titled windows in two passes: EnumWindows first fills a list through a callback with
 * handles, titles and process ids, then the volume list is read once and used to find each entry's
 * program path. WindowInfo is an implicitly shared value: copies share one data block until a
 * setter writes, which detaches it first.
 */
#include "system/toplevelwindows.h"

#include "system/volumes.h"

#include <QtGlobal>

using namespace platform;

class WindowInfoData : public QSharedData
{
public:
    QString title;
    int processId = -1;
    QString programPath;
    HWND handle = nullptr;
};

WindowInfo::WindowInfo()
    : d(new WindowInfoData)
{ }

// Defaulted here rather than in the header, because QSharedDataPointer needs the complete
// WindowInfoData to copy or delete it.
WindowInfo::WindowInfo(const WindowInfo &other) = default;
WindowInfo &WindowInfo::operator=(const WindowInfo &other) = default;
WindowInfo::~WindowInfo() = default;

QString WindowInfo::title() const
{
    return d->title;
}

void WindowInfo::setTitle(const QString &title)
{
    d->title = title;
}

int WindowInfo::processId() const
{
    return d->processId;
}

void WindowInfo::setProcessId(int processId)
{
    d->processId = processId;
}

QString WindowInfo::programPath() const
{
    return d->programPath;
}

void WindowInfo::setProgramPath(const QString &programPath)
{
    d->programPath = programPath;
}

HWND WindowInfo::handle() const
{
    return d->handle;
}

void WindowInfo::setHandle(HWND handle)
{
    d->handle = handle;
}

namespace {

// EnumWindows callback: lists the window when it has a title, and always
// asks for the next one.
BOOL QUARV_WINAPI addTitledWindow(HWND window, LPARAM parameter)
{
    auto *windows = reinterpret_cast<QList<WindowInfo> *>(parameter);
    WCHAR title[MAX_PATH];
    const int length = GetWindowTextW(window, title, MAX_PATH);
    // Zero stands for an untitled window as well as for a failed call; both are left out.
    if (length > 0) {
        WindowInfo info;
        info.setHandle(window);
        info.setTitle(QString::fromUtf16(title, qMin(length, int(MAX_PATH) - 1)));
        DWORD processId = 0;
        // A thread id of zero means failure; the process id then stays at -1.
        if (GetWindowThreadProcessId(window, &processId) != 0)
            info.setProcessId(int(processId));
        windows->append(info);
    }
    return TRUE;
}

} // namespace

QList<WindowInfo> enumerateWindows()
{
    QList<WindowInfo> windows;
    EnumWindows(&addTitledWindow, reinterpret_cast<LPARAM>(&windows));
    const QList<VolumeInfo> volumes = volumeDevices();
    for (WindowInfo &window : windows)
        window.setProgramPath(processImagePath(volumes, window.processId()));
    return windows;
}
