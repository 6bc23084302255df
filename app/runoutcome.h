#pragma once

#include "app/exitcode.h"

#include <QObject>

#include <optional>

class CoreManager;

// Follows the engine to the end of the run and keeps its exit code: the
// success of an installation or removal, or the code of the failure that
// ended it. A failure that the user tries again no longer stands; a success
// stands for good.
class RunOutcome : public QObject
{
    Q_OBJECT

public:
    // Whether a failure may be tried again: in a silent run nobody can, and
    // the first failure is the end.
    enum class Retry { ByTheUser, Never };

    RunOutcome(CoreManager *core, Retry retry, QObject *parent = nullptr);

    // An end that the engine does not report (a needed elevation that a
    // silent run does not ask for).
    void end(ExitCode code);
    // Unfinished until the run has ended.
    [[nodiscard]] ExitCode exitCode() const;

signals:
    void ended(ExitCode code);
    // Another attempt runs after the failure.
    void reopened();

private:
    std::optional<ExitCode> m_code;
};
