#include "tests/support/singleinstanceobjects.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>

// Real processes compete for one key: a holder, a waiting installer, and the
// installer program itself.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStartGivesWayAfterItsChecks();
    void secondStartContinuesOnceTheFirstHasGone();
    void killedHolderDoesNotBlock();
    void otherSessionDoesNotCount();

private:
    // Starts a holder of `key` and waits until it says it holds the key.
    void startHolder(QProcess &holder, const QString &key, int holdMs,
                     const QProcessEnvironment &environment
                     = QProcessEnvironment::systemEnvironment());
    QString waitProbe(const QString &key, int checks, int intervalMs, qint64 *elapsedMs);
    // A waiting installer that finds the key free goes on without a pause.
    bool continuesAtOnce(const QString &key);
    QString m_probe;
    QString m_installer;
    QString m_key;
};

void TestSingleInstance::initTestCase()
{
    m_probe = QStringLiteral(INSTANCE_PROBE);
    m_installer = QStringLiteral(INSTALLER_PROGRAM);
    m_key = QStringLiteral("quarv-test-%1").arg(QCoreApplication::applicationPid());
}

// The holders and installers killed here leave their key's objects behind.
void TestSingleInstance::cleanup()
{
    removeSingleInstanceObjects(m_key, qEnvironmentVariable("QUARV_SIM_DIR"));
}

void TestSingleInstance::startHolder(QProcess &holder, const QString &key, int holdMs,
                                     const QProcessEnvironment &environment)
{
    holder.setProcessEnvironment(environment);
    holder.start(m_probe, { key, QStringLiteral("hold"), QString::number(holdMs) });
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));
}

QString TestSingleInstance::waitProbe(const QString &key, int checks, int intervalMs,
                                      qint64 *elapsedMs)
{
    QElapsedTimer timer;
    timer.start();
    QProcess probe;
    probe.start(
            m_probe,
            { key, QStringLiteral("wait"), QString::number(checks), QString::number(intervalMs) });
    probe.waitForFinished(60000);
    *elapsedMs = timer.elapsed();
    return QString::fromUtf8(probe.readAllStandardOutput().trimmed());
}

// One check ten seconds after the first: a probe that saw the key taken would
// pause that long, while a busy machine may take a while just to start one.
bool TestSingleInstance::continuesAtOnce(const QString &key)
{
    qint64 elapsed = 0;
    const QString outcome = waitProbe(key, 1, 10000, &elapsed);
    if (outcome == QLatin1String("continued") && elapsed < 5000)
        return true;
    qWarning("probe: %s after %lld ms", qPrintable(outcome), elapsed);
    return false;
}

// An installer that goes on reaches the core, whose first queries ask the
// simulated machine and so create its folder; one that gives way never gets
// there, and its machine folder never appears.
void TestSingleInstance::secondStartGivesWayAfterItsChecks()
{
    QTemporaryDir folders;
    const QString machine = folders.filePath(QStringLiteral("machine"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARV_SIM_DIR"), machine);
    QProcess holder;
    startHolder(holder, QStringLiteral("Quarv Installer"), 30000, environment);

    QElapsedTimer timer;
    timer.start();
    QProcess installer;
    installer.setProcessEnvironment(environment);
    installer.start(m_installer, {});
    QVERIFY(installer.waitForFinished(30000));
    // Five checks, each followed by a two-second pause.
    QVERIFY2(timer.elapsed() >= 9500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(machine), "the second installer went on to the core");

    // The waiting installer sent the first one nothing.
    holder.kill();
    holder.waitForFinished();
    const QByteArray heard = holder.readAllStandardOutput();
    QVERIFY2(!heard.contains("message:"), heard.constData());

    // Alone, the same start goes on and reaches the core; it then shows its
    // window and stays, so it is ended here.
    installer.start(m_installer, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(machine).isDir(), 30000);
    installer.kill();
    installer.waitForFinished();
    removeSingleInstanceObjects(QStringLiteral("Quarv Installer"), machine);
}

void TestSingleInstance::secondStartContinuesOnceTheFirstHasGone()
{
    QProcess holder;
    startHolder(holder, m_key, 1500);
    qint64 elapsed = 0;
    QCOMPARE(waitProbe(m_key, 5, 1000, &elapsed), QStringLiteral("continued"));
    QVERIFY2(elapsed >= 1000 && elapsed < 4500, qPrintable(QString::number(elapsed)));
    QVERIFY(holder.waitForFinished());
}

void TestSingleInstance::killedHolderDoesNotBlock()
{
    QProcess holder;
    startHolder(holder, m_key, 60000);
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished());

    QVERIFY(continuesAtOnce(m_key));

    // A process killed while it waited behind a live holder does not block either.
    QProcess first;
    startHolder(first, m_key, 2000);
    QProcess waiter;
    waiter.start(m_probe,
                 { m_key, QStringLiteral("wait"), QStringLiteral("5"), QStringLiteral("1000") });
    QVERIFY(waiter.waitForStarted());
    QTest::qWait(300);
    ::kill(pid_t(waiter.processId()), SIGKILL);
    QVERIFY(waiter.waitForFinished());
    QVERIFY(first.waitForFinished());
    QVERIFY(continuesAtOnce(m_key));
}

// Each simulated machine is a session of its own: an installer on another
// machine holding the same key does not make this one wait.
void TestSingleInstance::otherSessionDoesNotCount()
{
    QTemporaryDir folders;
    QProcessEnvironment otherMachine = QProcessEnvironment::systemEnvironment();
    otherMachine.insert(QStringLiteral("QUARV_SIM_DIR"), folders.filePath(QStringLiteral("other")));
    QProcess holder;
    startHolder(holder, m_key, 30000, otherMachine);

    QVERIFY(continuesAtOnce(m_key));
    QVERIFY2(!QFileInfo::exists(folders.filePath(QStringLiteral("other"))),
             "naming the key created the other machine");
    holder.kill();
    holder.waitForFinished();
    removeSingleInstanceObjects(m_key, folders.filePath(QStringLiteral("other")));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
