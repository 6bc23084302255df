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
        if (onOwnThread) {
            // A question on screen is further up this thread's own stack:
            // waiting for it would never end, so this request goes without.
            if (m_questionOnScreen)
                return std::nullopt;
            locker.unlock();
            ask(proxy, rejected);
            locker.relock();
            continue;
        }
        if (!m_questionOnScreen && !m_questionPosted) {
            m_questionPosted = true;
            // Not a blocking call into the GUI thread: it may itself be
            // waiting for this thread, and close() must be able to set it
            // free.
            QMetaObject::invokeMethod(
                    this, [this, proxy, rejected] { ask(proxy, rejected); }, Qt::QueuedConnection);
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

// On this object's thread. Every caller that waits looks again afterwards.
void ProxyCredentialStore::ask(const QString &proxy, const std::optional<ProxyLogin> &rejected)
{
    QMutexLocker locker(&m_mutex);
    m_questionPosted = false;
    if (!m_questionContext)
        m_hasQuestion = false; // its window has gone
    // Unless answered in the meantime, no longer to be asked, or already on
    // screen (this runs in its event loop).
    if (!offers(proxy, rejected) && mayAsk(proxy) && !m_questionOnScreen) {
        const bool refused = m_questions[proxy]++ > 0;
        m_questionOnScreen = true;
        locker.unlock();
        const std::optional<ProxyLogin> answer = m_question(proxy, refused);
        locker.relock();
        m_questionOnScreen = false;
        if (answer)
            m_logins.insert(proxy, *answer);
        else
            m_cancelled.insert(proxy);
    }
    m_questionEnded.wakeAll();
}
