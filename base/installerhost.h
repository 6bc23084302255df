#pragma once

#include "base/proxylogin.h"

#include <QString>

#include <optional>

class LogManager;

// What the installation engine and its backend need of the application core:
// the log, the run's flags, the installation identifier and the credentials
// of a proxy that asks for them. The core manager
// implements it; declaring it down here lets the engine sit below the core
// without either target depending on the other.
//
// isBeta, isSilent, isSideBySide, isRemovalWithRightsChosen and uid are read
// from the engine's worker thread, so an implementation must answer them
// safely from any thread.
class InstallerHost
{
public:
    virtual ~InstallerHost() = default;

    virtual LogManager *logManager() const = 0;
    virtual bool isBeta() const = 0;
    // A run without window or question (started with "-silent"): nothing
    // may ask the user, the prompt for administrator rights included.
    virtual bool isSilent() const = 0;
    virtual bool isSideBySide() const = 0;
    // The user chose to have the old version removed with administrator
    // rights (the core's question before the installation).
    virtual bool isRemovalWithRightsChosen() const = 0;
    virtual QString uid() const = 0;

    // The user name and password for the proxy "host:port", which has asked
    // for them. rejected is what this caller offered it last and the proxy
    // refused (none on the first request). Callable from any thread; it may
    // ask the user and wait for the answer. None means there is nothing (more)
    // to offer, and the request fails.
    virtual std::optional<ProxyLogin> proxyLogin(const QString &proxy,
                                                 const std::optional<ProxyLogin> &rejected)
            = 0;
};
