#include "system/taskbarbutton.h"

#include "platform/windows_ui.h"

using namespace platform;

TaskbarButton::TaskbarButton(quintptr window)
    : m_window(reinterpret_cast<HWND>(window))
    , m_com(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
{
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskbarList3, m_list.put()))
        || FAILED(m_list->HrInit())) {
        m_list.reset();
    }
}

// Every successful CoInitializeEx, S_FALSE too, is matched by one
// CoUninitialize; the list goes first.
TaskbarButton::~TaskbarButton()
{
    m_list.reset();
    if (SUCCEEDED(m_com))
        CoUninitialize();
}

namespace {

// A button is a few dozen pixels wide: a change below a thousandth is not
// seen, and each call is a message to the shell.
quint64 thousandths(quint64 completed, quint64 total)
{
    return total == 0 ? 0 : completed * 1000 / total;
}

} // namespace

void TaskbarButton::showProgress(quint64 completed, quint64 total)
{
    completed = qMin(completed, total);
    const bool moved = total != m_total
            || thousandths(completed, total) != thousandths(m_completed, m_total);
    m_completed = completed;
    m_total = total;
    // A value alone would leave an error's red in place.
    setState(TBPF_NORMAL);
    if (m_list && moved)
        m_list->SetProgressValue(m_window, m_completed, m_total);
}

void TaskbarButton::showBusy()
{
    m_completed = 0;
    m_total = 0;
    setState(TBPF_INDETERMINATE);
}

void TaskbarButton::showError()
{
    setState(TBPF_ERROR);
    if (m_list && m_total == 0)
        m_list->SetProgressValue(m_window, 1, 1);
}

void TaskbarButton::clear()
{
    m_completed = 0;
    m_total = 0;
    setState(TBPF_NOPROGRESS);
}

void TaskbarButton::flash()
{
    FLASHWINFO info {};
    info.cbSize = sizeof(info);
    info.hwnd = m_window;
    info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&info);
}

void TaskbarButton::setState(TBPFLAG state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_list)
        m_list->SetProgressState(m_window, state);
}
