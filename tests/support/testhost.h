#pragma once

#include "base/installerhost.h"
#include "base/logmanager.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// The core's side of the engine for tests below the core: a real log, flags
// a test sets and proxy credentials from the test's function (none without).
// Lines can be read with lines() once delivered, on the thread that made the
// host.
class TestHost : public InstallerHost
{
public:
    LogManager *logManager() const override { return const_cast<LogManager *>(&m_log); }
    bool isBeta() const override { return m_beta; }
    bool isSilent() const override { return m_silent; }
    bool isSideBySide() const override { return m_sideBySide; }
    bool isRemovalWithRightsChosen() const override { return m_removalWithRights; }
    QString uid() const override
    {
        QMutexLocker locker(&m_mutex);
        return m_uid;
    }

    std::optional<ProxyLogin> proxyLogin(const QString &proxy,
                                         const std::optional<ProxyLogin> &rejected) override
    {
        return proxyAnswer ? proxyAnswer(proxy, rejected) : std::nullopt;
    }
    // Called on the thread of the network access manager that asks.
    std::function<std::optional<ProxyLogin>(const QString &, const std::optional<ProxyLogin> &)>
            proxyAnswer;

    void setBeta(bool beta) { m_beta = beta; }
    void setSilent(bool silent) { m_silent = silent; }
    void setSideBySide(bool sideBySide) { m_sideBySide = sideBySide; }
    void setRemovalWithRightsChosen(bool chosen) { m_removalWithRights = chosen; }
    void setUid(const QString &uid)
    {
        QMutexLocker locker(&m_mutex);
        m_uid = uid;
    }

    // The texts of the delivered lines, oldest first.
    QStringList lines() const
    {
        QStringList texts;
        for (const LogLine &line : m_log.lines())
            texts.append(line.text());
        return texts;
    }

    // The same after delivering the lines still on their way.
    QStringList deliveredLines() const
    {
        QCoreApplication::processEvents();
        return lines();
    }

private:
    LogManager m_log;
    mutable QMutex m_mutex;
    bool m_beta = false;
    bool m_silent = false;
    bool m_sideBySide = false;
    bool m_removalWithRights = false;
    QString m_uid;
};
