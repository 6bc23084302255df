#include "tests/e2e/endtoendfixture.h"

#include <QtTest>

#include <memory>

// The real installer's taskbar button through an install, as the simulated
// shell records it (events.log): a share while the work goes on, cleared at
// the end, red when the install fails.
class TestTaskbar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsTheInstall_data();
    void followsTheInstall();

private:
    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestTaskbar::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
}

void TestTaskbar::cleanup()
{
    m_fixture.reset();
}

void TestTaskbar::followsTheInstall_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("lastState");

    QTest::newRow("installed") << QStringList() << QStringLiteral("TBPF_NOPROGRESS");
    QTest::newRow("package refused")
            << QStringList { QStringLiteral("--status"),
                             QStringLiteral("500:*:/setup/quarv-1.0.0-x86.zip") }
            << QStringLiteral("TBPF_ERROR");
}

void TestTaskbar::followsTheInstall()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, lastState);
    QVERIFY(m_fixture->startServer(serverOptions));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended || !run.shownError().isEmpty(), qPrintable(run.log));

    const QList<QJsonObject> calls = m_fixture->events(QStringLiteral("taskbar"));
    QVERIFY2(!calls.isEmpty(), qPrintable(run.log));
    const qint64 window = calls.first().value(QStringLiteral("handle")).toVariant().toLongLong();
    QVERIFY(window != 0);
    QStringList states;
    int values = 0;
    for (const QJsonObject &call : calls) {
        QCOMPARE(call.value(QStringLiteral("handle")).toVariant().toLongLong(), window);
        if (call.value(QStringLiteral("call")).toString() == QLatin1String("SetProgressState")) {
            states << call.value(QStringLiteral("state")).toString();
            continue;
        }
        ++values;
        const qint64 completed = call.value(QStringLiteral("completed")).toVariant().toLongLong();
        const qint64 total = call.value(QStringLiteral("total")).toVariant().toLongLong();
        QVERIFY2(total > 0 && completed >= 0 && completed <= total,
                 qPrintable(QStringLiteral("%1/%2").arg(completed).arg(total)));
    }
    // The work showed its share, and the last state is the run's end.
    QVERIFY2(states.contains(QLatin1String("TBPF_NORMAL")), qPrintable(states.join(u' ')));
    QVERIFY(values > 0);
    QCOMPARE(states.last(), lastState);
}

QTEST_GUILESS_MAIN(TestTaskbar)
#include "tst_taskbar.moc"
