#pragma once

#include "app/exitcode.h"

#include <QObject>

#include <optional>

class CoreManager;

// Follows the engine to the end of a silent run, or of the copy with
// administrator rights, and keeps its exit code: the success of an
// installation, a removal or the copy's removal of the old software, or the
// code of the first failure, which nobody can try again; a success stands
// for good.
class RunOutcome : public QObject
{
    Q_OBJECT

public:
    explicit RunOutcome(CoreManager *core, QObject *parent = nullptr);

    // An end that the engine does not report (a needed elevation that a
    // silent run does not ask for).
    void end(ExitCode code);
    // Unfinished until the run has ended.
    [[nodiscard]] ExitCode exitCode() const;

signals:
    void ended(ExitCode code);

private:
    std::optional<ExitCode> m_code;
};
