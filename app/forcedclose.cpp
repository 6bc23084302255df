#include "app/forcedclose.h"

#include "app/runoutcome.h"

#include <QWidget>

namespace {

// Longer than the window's own pause after a started application, which
// closes it first.
constexpr int closeDelayAfterSuccess = 3000; // ms
// Long enough to read the error, or to try again.
constexpr int closeDelayAfterFailure = 10000; // ms

} // namespace

ForcedClose::ForcedClose(QWidget *window, RunOutcome *outcome)
    : QObject(window)
    , m_window(window)
{
    m_close.setSingleShot(true);
    connect(&m_close, &QTimer::timeout, this, [this] {
        // Closed already, by the window itself or by the user.
        if (m_window->isVisible())
            m_window->close();
    });
    connect(outcome, &RunOutcome::ended, this, [this](ExitCode code) {
        m_close.start(code == ExitCode::Success ? closeDelayAfterSuccess
                                                : closeDelayAfterFailure);
    });
    connect(outcome, &RunOutcome::reopened, &m_close, &QTimer::stop);
}
