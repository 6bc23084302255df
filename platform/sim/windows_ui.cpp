#include "platform/windows_ui.h"

#include "platform/sim/eventlog.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/widebuffer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

// The simulated machine's top-level windows are machine.json's "windows"
// list, in Z order. A window asked to close leaves the list, unless its
// program does not answer ("answersClose": false), and the request is
// recorded in events.log; no other message has an effect. A flash is
// recorded too ("FlashWindowEx"), for any window: the installer flashes its
// own, which machine.json does not list.
namespace platform {

namespace {

// The window's handle; 0 when it has none that can be one.
std::uintptr_t handleValue(const QJsonValue &window)
{
    const qint64 handle = sim::machineInteger(window.toObject().value(QStringLiteral("handle")), 0);
    return handle > 0 ? std::uintptr_t(handle) : 0;
}

// The window's entry; empty (ERROR_INVALID_WINDOW_HANDLE) when it has none,
// or when machine.json cannot tell (ERROR_INVALID_DATA).
QJsonObject findWindow(HWND window)
{
    QJsonValue windows;
    if (!sim::machineValue(QStringLiteral("windows"), &windows)) {
        SetLastError(ERROR_INVALID_DATA);
        return {};
    }
    for (const QJsonValue &entry : windows.toArray()) {
        if (window && handleValue(entry) == reinterpret_cast<std::uintptr_t>(window))
            return entry.toObject();
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
}

// Removes the window from the list, unless it does not answer, (one read-change-write under the
// machine file's lock, so two closers never both see it) and records the request.
bool closeWindow(HWND window, const char *call)
{
    const std::uintptr_t handle = reinterpret_cast<std::uintptr_t>(window);
    QJsonObject closed;
    const bool written
            = sim::updateMachineValue(QStringLiteral("windows"), [&](const QJsonValue &value) {
                  QJsonArray windows = value.toArray();
                  for (int i = 0; handle && i < windows.size(); ++i) {
                      if (handleValue(windows.at(i)) == handle) {
                          closed = windows.at(i).toObject();
                          if (!closed.value(QStringLiteral("answersClose")).toBool(true))
                              return value;
                          windows.removeAt(i);
                          return QJsonValue(windows);
                      }
                  }
                  return value;
              });
    if (!written || closed.isEmpty()) {
        SetLastError(written ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
        return false;
    }
    sim::recordEvent(QJsonObject {
            { QStringLiteral("event"), QStringLiteral("WM_CLOSE") },
            { QStringLiteral("call"), QLatin1String(call) },
            { QStringLiteral("handle"), closed.value(QStringLiteral("handle")) },
            { QStringLiteral("title"), closed.value(QStringLiteral("title")) },
            { QStringLiteral("pid"), closed.value(QStringLiteral("pid")) },
    });
    return true;
}

} // namespace

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter)
{
    // The callback may close windows; it walks the list as it was.
    std::vector<HWND> handles;
    QJsonValue windows;
    if (!sim::machineValue(QStringLiteral("windows"), &windows)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    for (const QJsonValue &entry : windows.toArray()) {
        if (const std::uintptr_t handle = handleValue(entry))
            handles.push_back(reinterpret_cast<HWND>(handle));
    }
    for (HWND window : handles) {
        if (!callback(window, parameter))
            return FALSE;
    }
    return TRUE;
}

int GetWindowTextW(HWND window, WCHAR *text, int maxCount)
{
    const QJsonObject entry = findWindow(window);
    if (entry.isEmpty() || maxCount <= 0)
        return 0;
    SetLastError(ERROR_SUCCESS);
    return int(sim::copyTruncated(entry.value(QStringLiteral("title")).toString(), text,
                                  DWORD(maxCount)));
}

DWORD GetWindowThreadProcessId(HWND window, DWORD *processId)
{
    const QJsonObject entry = findWindow(window);
    if (entry.isEmpty())
        return 0;
    const qint64 pid = sim::machineInteger(entry.value(QStringLiteral("pid")), -1);
    // A window without "pid" behaves like one that has just gone away.
    if (pid < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = DWORD(pid);
    // Each simulated process has one thread, numbered after it.
    return DWORD(pid) + 1;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        return closeWindow(window, "PostMessageW") ? TRUE : FALSE;
    return findWindow(window).isEmpty() ? FALSE : TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        closeWindow(window, "SendMessageW");
    else
        findWindow(window);
    return 0;
}

BOOL FlashWindowEx(const FLASHWINFO *info)
{
    if (info->cbSize != sizeof(FLASHWINFO) || !info->hwnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::recordEvent(QJsonObject {
            { QStringLiteral("event"), QStringLiteral("FlashWindowEx") },
            { QStringLiteral("handle"), qint64(reinterpret_cast<std::uintptr_t>(info->hwnd)) },
            { QStringLiteral("flags"), qint64(info->dwFlags) },
            { QStringLiteral("count"), qint64(info->uCount) },
    });
    // No simulated window is ever drawn active.
    return FALSE;
}

} // namespace platform
