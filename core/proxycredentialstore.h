#pragma once

#include "base/proxylogin.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWaitCondition>

#include <functional>
#include <optional>

// The credentials of the proxies of this run, in memory only, shared by every
// network access manager of the installer. What is missing or was refused is
// asked of the user through the question that a window registers, on this
// object's thread (the GUI thread); a caller on another thread waits for the
// answer. Each proxy is asked at most maxQuestions times, and not again once
// the user cancelled, until the user tries again: a proxy that refuses
// everything, or a request retried by itself, cannot keep the question coming
// back.
class ProxyCredentialStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxQuestions = 3;

    // Asks for the credentials of the proxy "host:port"; refused tells that
    // the proxy turned down the last answer. None when cancelled.
    using Question = std::function<std::optional<ProxyLogin>(const QString &proxy, bool refused)>;

    explicit ProxyCredentialStore(QObject *parent = nullptr);

    // The question to ask, as long as context lives; without one (an
    // unattended run, no window) nothing is ever asked.
    void setQuestion(QObject *context, Question question);

    // What InstallerHost::proxyLogin answers; callable from any thread.
    std::optional<ProxyLogin> login(const QString &proxy,
                                    const std::optional<ProxyLogin> &rejected);

    // The user tries again: a proxy whose question was cancelled or asked
    // too often may be asked about again.
    void askAgain();

    // No more questions: a caller that waits gets none at once. Called before
    // a thread that may be waiting here is stopped.
    void close();

private:
    bool offers(const QString &proxy, const std::optional<ProxyLogin> &rejected) const;
    bool mayAsk(const QString &proxy) const;
    void ask(const QString &proxy, const std::optional<ProxyLogin> &rejected);

    mutable QMutex m_mutex; // guards everything below but the question
    QWaitCondition m_questionEnded;
    QHash<QString, ProxyLogin> m_logins;
    QHash<QString, int> m_questions; // how often each proxy was asked
    QSet<QString> m_cancelled;
    bool m_hasQuestion = false;
    bool m_questionPosted = false; // for a waiting caller, not yet run
    bool m_questionOnScreen = false;
    bool m_closed = false;

    // This object's thread only.
    QPointer<QObject> m_questionContext;
    Question m_question;
};
