#pragma once

#include <QObject>

#include <memory>

class TaskbarButton;
class QWidget;

// A window's state on its taskbar button: the progress bar's share (moving
// when the size is not known), red after an error, nothing once done; and a
// flash when the window needs the user (an error, a question, the end) while
// another program is in front. Until the window has a native window it has
// no button, and nothing is shown.
class TaskbarProgress : public QObject
{
    Q_OBJECT

public:
    explicit TaskbarProgress(QWidget *window);
    ~TaskbarProgress() override;

    // As the window's bar: a maximum of 0 is a busy bar, one below 0 none.
    void progressed(int value, int max);
    void failed();
    void finished();
    // A question waits for the user.
    void needsUser();

private:
    TaskbarButton *button();

    QWidget *const m_window;
    std::unique_ptr<TaskbarButton> m_button;
};
