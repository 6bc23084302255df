#include "ui/taskbarprogress.h"

#include "system/taskbarbutton.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

TaskbarProgress::TaskbarProgress(QWidget *window)
    : QObject(window)
    , m_window(window)
{ }

TaskbarProgress::~TaskbarProgress() = default;

void TaskbarProgress::progressed(int value, int max)
{
    TaskbarButton *taskbar = button();
    if (!taskbar)
        return;
    if (max < 0)
        taskbar->clear();
    else if (max == 0)
        taskbar->showBusy();
    else
        taskbar->showProgress(quint64(qMax(value, 0)), quint64(max));
}

void TaskbarProgress::failed()
{
    if (TaskbarButton *taskbar = button())
        taskbar->showError();
    needsUser();
}

void TaskbarProgress::finished()
{
    if (TaskbarButton *taskbar = button())
        taskbar->clear();
    needsUser();
}

// Only while the user is in another program: a window of this one in front
// (this window, its question, an About box) is seen already.
void TaskbarProgress::needsUser()
{
    if (QApplication::activeWindow())
        return;
    if (TaskbarButton *taskbar = button())
        taskbar->flash();
}

TaskbarButton *TaskbarProgress::button()
{
    if (!m_button && m_window->windowHandle())
        m_button = std::make_unique<TaskbarButton>(m_window->windowHandle()->winId());
    return m_button.get();
}
