#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "engine/installermanager.h"
#include "tests/support/connectproxy.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const QString proxy = QStringLiteral("proxy.example:3128");

// login() called on a thread of its own; the result is read once it ended.
struct Caller
{
    explicit Caller(ProxyCredentialStore &store,
                    const std::optional<ProxyLogin> &rejected = std::nullopt)
        : thread(QThread::create(
                [this, &store, rejected] { result = store.login(proxy, rejected); }))
    {
        thread->start();
    }
    ~Caller() { thread->wait(); }

    std::optional<ProxyLogin> result;
    std::unique_ptr<QThread> thread;
};

} // namespace

// The run's proxy credentials: asked on the store's thread for callers on any
// thread, at most a few times, never again after a cancel, and never where
// nobody can answer.
class tst_ProxyCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void waitingCallersShareOneQuestion();
    void refusedLoginsAreAskedForAgainAFewTimes();
    void cancelEndsTheQuestionsUntilTheUserTriesAgain();
    void nobodyToAsk_data();
    void nobodyToAsk();
    void closeLetsAWaitingCallerGo();
    void coreLetsAWaitingEngineGoWhenItEnds();

private:
    void setAnswer(const std::optional<ProxyLogin> &answer);

    std::unique_ptr<ProxyCredentialStore> m_store;
    std::unique_ptr<QObject> m_window;
    QStringList m_asked; // proxy, and "again" when refused
};

void tst_ProxyCredentialStore::init()
{
    m_store = std::make_unique<ProxyCredentialStore>();
    m_window = std::make_unique<QObject>();
    m_asked.clear();
    setAnswer(ProxyLogin { QStringLiteral("ann"), QStringLiteral("one") });
}

void tst_ProxyCredentialStore::cleanup()
{
    m_store.reset();
    m_window.reset();
}

void tst_ProxyCredentialStore::setAnswer(const std::optional<ProxyLogin> &answer)
{
    m_store->setQuestion(m_window.get(), [this, answer](const QString &name, bool refused) {
        m_asked << name + (refused ? QStringLiteral(" again") : QString())
                        + (QThread::currentThread() == thread() ? QString()
                                                                : QStringLiteral(" elsewhere"));
        return answer;
    });
}

void tst_ProxyCredentialStore::waitingCallersShareOneQuestion()
{
    const ProxyLogin expected { QStringLiteral("ann"), QStringLiteral("one") };
    {
        Caller first(*m_store);
        Caller second(*m_store);
        QTRY_VERIFY(first.thread->isFinished() && second.thread->isFinished());
        QVERIFY(first.result == expected);
        QVERIFY(second.result == expected);
    }
    QCOMPARE(m_asked, QStringList { proxy });
    // Known from now on, on this thread too.
    QVERIFY(m_store->login(proxy, std::nullopt) == expected);
    QCOMPARE(m_asked.size(), 1);
}

void tst_ProxyCredentialStore::refusedLoginsAreAskedForAgainAFewTimes()
{
    std::optional<ProxyLogin> offered = m_store->login(proxy, std::nullopt);
    for (int question = 1; question < ProxyCredentialStore::maxQuestions; ++question) {
        setAnswer(ProxyLogin { QStringLiteral("ann"), QString::number(question) });
        const std::optional<ProxyLogin> next = m_store->login(proxy, offered);
        QVERIFY(next);
        QVERIFY(next != offered);
        offered = next;
    }
    QCOMPARE(m_asked.size(), ProxyCredentialStore::maxQuestions);
    QCOMPARE(m_asked.last(), proxy + QStringLiteral(" again"));

    QVERIFY(!m_store->login(proxy, offered));
    QCOMPARE(m_asked.size(), ProxyCredentialStore::maxQuestions);
    // A caller that did not offer the refused ones still gets them, and
    // another proxy has questions of its own.
    QVERIFY(m_store->login(proxy, std::nullopt) == offered);
    QVERIFY(m_store->login(QStringLiteral("other:8080"), std::nullopt));
    QCOMPARE(m_asked.last(), QStringLiteral("other:8080"));
}

void tst_ProxyCredentialStore::cancelEndsTheQuestionsUntilTheUserTriesAgain()
{
    setAnswer(std::nullopt);
    {
        Caller waiting(*m_store);
        QTRY_VERIFY(waiting.thread->isFinished());
        QVERIFY(!waiting.result);
    }
    QVERIFY(!m_store->login(proxy, std::nullopt));
    QCOMPARE(m_asked, QStringList { proxy });

    m_store->askAgain();
    setAnswer(ProxyLogin { QStringLiteral("ann"), QStringLiteral("two") });
    QVERIFY(m_store->login(proxy, std::nullopt));
    QCOMPARE(m_asked, QStringList({ proxy, proxy }));
}

void tst_ProxyCredentialStore::nobodyToAsk_data()
{
    QTest::addColumn<bool>("windowGone");

    QTest::newRow("no question") << false;
    QTest::newRow("its window has gone") << true;
}

void tst_ProxyCredentialStore::nobodyToAsk()
{
    QFETCH(bool, windowGone);

    if (windowGone)
        m_window.reset();
    else
        m_store->setQuestion(nullptr, {});
    Caller waiting(*m_store);
    QTRY_VERIFY(waiting.thread->isFinished());
    QVERIFY(!waiting.result);
    QVERIFY(!m_store->login(proxy, std::nullopt));
    QCOMPARE(m_asked, QStringList());
}

// The GUI thread may itself wait for a thread that waits here (the engine
// stops its worker at the end); closing first must set the worker free.
void tst_ProxyCredentialStore::closeLetsAWaitingCallerGo()
{
    Caller waiting(*m_store);
    // This thread runs no events: the question cannot be asked.
    QVERIFY(!waiting.thread->wait(100));
    m_store->close();
    QVERIFY(waiting.thread->wait(5000));
    QVERIFY(!waiting.result);
    QCoreApplication::processEvents();
    QCOMPARE(m_asked, QStringList());
}

// The whole way: the engine's worker waits for credentials that the GUI
// thread, busy ending the core, never asks for. The proxy runs on a thread of
// its own, since this thread runs no events meanwhile.
void tst_ProxyCredentialStore::coreLetsAWaitingEngineGoWhenItEnds()
{
    QThread proxyThread;
    auto *proxy = new ConnectProxy;
    proxy->setCredentials("ann", "one");
    proxy->moveToThread(&proxyThread);
    connect(&proxyThread, &QThread::finished, proxy, &QObject::deleteLater);
    proxyThread.start();
    const auto onProxyThread = [proxy](const std::function<void()> &call) {
        QMetaObject::invokeMethod(proxy, call, Qt::BlockingQueuedConnection);
    };
    bool listening = false;
    onProxyThread([&] { listening = proxy->start(); });
    QVERIFY(listening);
    qputenv("https_proxy", proxy->url().toUtf8());
    qputenv("QUARV_DOWNLOAD_SERVER", "https://localhost:1");

    auto core = std::make_unique<CoreManager>(RunMode::Install);
    core->proxyCredentials()->setQuestion(core.get(), [this](const QString &name, bool) {
        m_asked << name;
        return std::nullopt;
    });
    core->installerManager()->refresh();
    int refusals = 0;
    for (int wait = 0; wait < 1000 && refusals == 0; ++wait) {
        QThread::msleep(10);
        onProxyThread([&] { refusals = proxy->refusals(); });
    }
    QCOMPARE(refusals, 1);
    QThread::msleep(100); // for the worker to reach its wait

    QSemaphore ended;
    std::unique_ptr<QThread> watchdog(QThread::create([&ended] {
        if (!ended.tryAcquire(1, 20000))
            qFatal("The core did not end: its engine waits for the proxy question");
    }));
    watchdog->start();
    core.reset();
    ended.release();
    watchdog->wait();
    QCOMPARE(m_asked, QStringList());

    qunsetenv("https_proxy");
    qunsetenv("QUARV_DOWNLOAD_SERVER");
    proxyThread.quit();
    proxyThread.wait();
}

QTEST_GUILESS_MAIN(tst_ProxyCredentialStore)
#include "tst_proxycredentialstore.moc"
