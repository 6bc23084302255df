/*
 * Checks LogManager, LogLine and the helpers that format and join log lines. Lines may be added
 * from several threads, but they are delivered and listed only once the event loop of the test's
 * thread runs; the cases therefore add first, check that nothing has arrived where that matters,
 * and then wait with QTRY_COMPARE or qWait. The later cases set the default locale, because a
 * line's time is written in it, and cleanup() resets this process-wide setting.
 */
#include "tests/support/testhost.h"
#include "base/logmanager.h"
#include "base/logmessage.h"

#include <QThread>
#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void linesFromGuiAndWorkerKeepCallOrder();
    void workerLineCarriesTimeOfAdd();
    void undeliveredLinesAreNotListed();
    void receiverMayAddLines();
    void logMessageFormats();
    void longFormatFollowsDefaultLocale_data();
    void longFormatFollowsDefaultLocale();
    void join_data();
    void join();
};

void TestLog::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestLog::linesFromGuiAndWorkerKeepCallOrder()
{
    LogManager log;
    QStringList delivered;
    // The lambda appends to a local list without a lock, which holds because delivery happens in
    // this thread and not in the worker's.
    connect(&log, &LogManager::lineAdded, this,
            [&](const LogLine &line) { delivered.append(line.text()); });

    log.add(QStringLiteral("gui 1"));
    QThread *worker = QThread::create([&log] {
        log.add(QStringLiteral("worker 1"));
        log.add(QStringLiteral("worker 2"));
    });
    worker->start();
    // Waiting for the worker before adding the last line fixes the order of the calls, so the
    // expected order is certain. wait() blocks without running the event loop.
    QVERIFY(worker->wait(5000));
    delete worker;
    log.add(QStringLiteral("gui 2"));
    // No event has been processed since the first add, so even the line added in this thread is
    // still pending.
    QVERIFY(delivered.isEmpty());

    QTRY_COMPARE(delivered.size(), 4);
    const QStringList expected { QStringLiteral("gui 1"), QStringLiteral("worker 1"),
                                 QStringLiteral("worker 2"), QStringLiteral("gui 2") };
    QCOMPARE(delivered, expected);
    QStringList listed;
    for (const LogLine &line : log.lines())
        listed.append(line.text());
    QCOMPARE(listed, expected);

    // Four flushes were posted; the later three find nothing to deliver.
    QCoreApplication::processEvents();
    QCOMPARE(delivered.size(), 4);
}

void TestLog::workerLineCarriesTimeOfAdd()
{
    LogManager log;
    // Written by the worker and read here only after wait() has returned, so they need no lock.
    QDateTime before, after;
    QThread *worker = QThread::create([&] {
        before = QDateTime::currentDateTime();
        log.add(QStringLiteral("from the worker"));
        after = QDateTime::currentDateTime();
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QTest::qWait(300); // delivery happens well after the add
    const QDateTime delivery = QDateTime::currentDateTime();

    QCOMPARE(log.lines().size(), 1);
    const LogLine line = log.lines().first();
    QVERIFY(!line.isNull());
    QVERIFY(line.time() >= before && line.time() <= after);
    // The bound is below the 300 ms waited, to leave room for timer tolerance, yet far above what
    // a time taken on delivery would give.
    QVERIFY(line.time().msecsTo(delivery) >= 250);
}

void TestLog::undeliveredLinesAreNotListed()
{
    LogManager log;
    log.add(QStringLiteral("pending"));
    QVERIFY(log.lines().isEmpty());
    QTRY_COMPARE(log.lines().size(), 1);
}

void TestLog::receiverMayAddLines()
{
    LogManager log;
    QStringList delivered;
    // The receiver calls add() while a delivery is under way. An add() that waited for the
    // delivery to end would hang here. Only the first line triggers it, or each added line would
    // add another.
    connect(&log, &LogManager::lineAdded, this, [&](const LogLine &line) {
        delivered.append(line.text());
        if (line.text() == QLatin1String("first"))
            log.add(QStringLiteral("added by a receiver"));
    });
    log.add(QStringLiteral("first"));
    QTRY_COMPARE(delivered.size(), 2);
    QCOMPARE(delivered.last(), QStringLiteral("added by a receiver"));
}

void TestLog::logMessageFormats()
{
    TestHost host;
    // The umlauts travel through a plain char string, so the check also covers decoding %s as
    // UTF-8.
    logMessage(&host, "Copying '%s' (%d of %d)", "Grüße/quarv.exe", 3, 7);
    QTRY_COMPARE(host.lines(), QStringList{QStringLiteral("Copying 'Grüße/quarv.exe' (3 of 7)")});
}

void TestLog::longFormatFollowsDefaultLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("German") << "de_DE";
    QTest::newRow("English") << "en_US";
}

void TestLog::longFormatFollowsDefaultLocale()
{
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    // March is chosen because its name differs between the two languages, as the last check relies
    // on.
    const QDateTime time(QDate(2026, 3, 5), QTime(14, 7, 9));
    const LogLine line(time, QStringLiteral("Installer started"));

    QCOMPARE(line.locale().name(), locale);
    const QString expected = QLocale(locale).toString(time, QLocale::LongFormat)
            + QStringLiteral(": Installer started");
    QCOMPARE(line.toString(), expected);
    // The line keeps the locale it was made with.
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    QCOMPARE(line.toString(), expected);
    // Guards the test itself: if the locale data were missing, both rows could expect the same
    // text and prove nothing.
    QVERIFY(expected.contains(locale == QLatin1String("de_DE") ? QStringLiteral("März")
                                                               : QStringLiteral("March")));
}

void TestLog::join_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("joined");

    // No lines give an empty text, and the other rows show that the line break stands between
    // lines and not after the last.
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList { QStringLiteral("a") } << "T: a";
    QTest::newRow("three") << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("c") }
                           << "T: a\r\nT: b\r\nT: c";
}

void TestLog::join()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, joined);
    QLocale::setDefault(QLocale::c());
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5));
    QList<LogLine> lines;
    for (const QString &text : texts)
        lines.append(LogLine(time, text));
    // T marks the place of the time in the rows. The texts are small letters, so nothing else is
    // replaced.
    joined.replace(QLatin1String("T"), QLocale::c().toString(time, QLocale::LongFormat));
    QCOMPARE(joinLogLines(lines), joined);
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
