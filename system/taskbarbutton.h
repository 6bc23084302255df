#pragma once

#include "platform/com.h"
#include "platform/taskbar.h"

#include <QtGlobal>

// The taskbar button of one of this program's windows, named by its native
// handle (QWindow::winId()): the progress it shows (the shell's
// ITaskbarList3) and flashing it until the window comes to the front
// (FlashWindowEx). Where the shell offers no taskbar list, the progress is
// not shown there: the button only repeats what the window says. Lives on
// the window's thread, for which it holds COM.
class TaskbarButton
{
public:
    explicit TaskbarButton(quintptr window);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton &) = delete;
    TaskbarButton &operator=(const TaskbarButton &) = delete;

    // A share that is known (completed of total, total above 0).
    void showProgress(quint64 completed, quint64 total);
    // Progress of a size not known: moving without an end.
    void showBusy();
    // An error, shown in red at the share reached (full when none was).
    void showError();
    // No progress on the button.
    void clear();
    // Flashes the button until the user brings the window to the front.
    void flash();

private:
    void setState(platform::TBPFLAG state);

    const platform::HWND m_window;
    platform::HRESULT m_com;
    platform::ComPtr<platform::ITaskbarList3> m_list;
    platform::TBPFLAG m_state = platform::TBPF_NOPROGRESS;
    quint64 m_completed = 0;
    quint64 m_total = 0;
};
