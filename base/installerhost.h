#pragma once

#include <QString>

class LogManager;

// What the installation engine and its backend need of the application core:
// the log, the run's flags and the installation identifier. The core manager
// implements it; declaring it down here lets the engine sit below the core
// without either target depending on the other.
//
// isBeta, isSideBySide and uid are read from the engine's worker thread, so an
// implementation must answer them safely from any thread.
class InstallerHost
{
public:
    virtual ~InstallerHost() = default;

    virtual LogManager *logManager() const = 0;
    virtual bool isBeta() const = 0;
    virtual bool isSideBySide() const = 0;
    virtual QString uid() const = 0;
};
