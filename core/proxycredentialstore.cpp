#include "core/proxycredentialstore.h"

#include <QMutexLocker>
#include <QThread>

ProxyCredentialStore::ProxyCredentialStore(QObject *parent)
    : QObject(parent)
{ }

void ProxyCredentialStore::setQuestion(QObject *context, Question question)
{
    m_questionContext = context;
    m_question = std::move(question);
    QMutexLocker locker(&m_mutex);
    m_hasQuestion = context && m_question;
}

std::optional<ProxyLogin> ProxyCredentialStore::login(const QString &proxy,
                                                      const std::optional<ProxyLogin> &rejected)
{
    const bool onOwnThread = QThread::currentThread() == thread();
    QMutexLocker locker(&m_mutex);
    for (;;) {
        if (offers(proxy, rejected))
            return m_logins.value(proxy);
        if (!mayAsk(proxy))
            return std::nullopt;
        if (m_questionPending) {
            // The question on screen is further up this thread's own stack:
            // waiting here would never end. This request goes without.
            if (onOwnThread)
                return std::nullopt;
        } else {
            m_questionPending = true;
            if (onOwnThread) {
                locker.unlock();
                ask(proxy, rejected);
                locker.relock();
                continue;
            }
            // Not blocking on the GUI thread: it may itself be waiting for
            // this thread, and close() must be able to set it free.
            QMetaObject::invokeMethod(
                    this, [this, proxy, rejected] { ask(proxy, rejected); },
                    Qt::QueuedConnection);
        }
        m_questionEnded.wait(&m_mutex);
    }
}

void ProxyCredentialStore::askAgain()
{
    QMutexLocker locker(&m_mutex);
    m_questions.clear();
    m_cancelled.clear();
}

void ProxyCredentialStore::close()
{
    QMutexLocker locker(&m_mutex);
    m_closed = true;
    m_questionEnded.wakeAll();
}

// Known credentials that were not the ones just refused; another manager may
// have learned them from the user meanwhile.
bool ProxyCredentialStore::offers(const QString &proxy,
                                  const std::optional<ProxyLogin> &rejected) const
{
    const auto known = m_logins.constFind(proxy);
    return known != m_logins.cend() && (!rejected || *known != *rejected);
}

bool ProxyCredentialStore::mayAsk(const QString &proxy) const
{
    return m_hasQuestion && !m_closed && !m_cancelled.contains(proxy)
            && m_questions.value(proxy) < maxQuestions;
}

// On this object's thread, with m_questionPending set by the caller.
void ProxyCredentialStore::ask(const QString &proxy, const std::optional<ProxyLogin> &rejected)
{
    QMutexLocker locker(&m_mutex);
    if (!m_questionContext)
        m_hasQuestion = false; // its window has gone
    // Unless answered in the meantime, or no longer to be asked.
    if (!offers(proxy, rejected) && mayAsk(proxy)) {
        const bool refused = m_questions[proxy]++ > 0;
        locker.unlock();
        const std::optional<ProxyLogin> answer = m_question(proxy, refused);
        locker.relock();
        if (answer)
            m_logins.insert(proxy, *answer);
        else
            m_cancelled.insert(proxy);
    }
    m_questionPending = false;
    m_questionEnded.wakeAll();
}
