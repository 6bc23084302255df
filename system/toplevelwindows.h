#pragma once

#include "platform/windows_ui.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>

class WindowInfoData;

// A titled top-level window: its title, the id of the process that created
// it (-1 when unknown), that process's program path (empty when unknown) and
// the handle for closing it.
class WindowInfo
{
public:
    WindowInfo();
    WindowInfo(const WindowInfo &other);
    WindowInfo &operator=(const WindowInfo &other);
    ~WindowInfo();

    QString title() const;
    void setTitle(const QString &title);
    int processId() const;
    void setProcessId(int processId);
    QString programPath() const;
    void setProgramPath(const QString &programPath);
    platform::HWND handle() const;
    void setHandle(platform::HWND handle);

private:
    QSharedDataPointer<WindowInfoData> d;
};

// The titled top-level windows, hidden ones included, in the order of
// EnumWindows.
QList<WindowInfo> enumerateWindows();
