#include "ui/downloadwatch.h"
#include "ui/transferrate.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 kilobyte = 1024;
constexpr qint64 megabyte = 1024 * kilobyte;
const QString waiting
        = QStringLiteral("Waiting for the network… The installer tries again by itself.");

} // namespace

class tst_DownloadWatch : public QObject
{
    Q_OBJECT

private slots:
    void rateSettlesAfterTwoSeconds();
    void burstsAreSmoothed();
    void secondsLeft();
    void speedAndTimeLeft_data();
    void speedAndTimeLeft();
    void stallSaysSoAndDataEndsIt();
};

void tst_DownloadWatch::rateSettlesAfterTwoSeconds()
{
    TransferRate rate;
    for (qint64 msecs = 0; msecs < 2000; msecs += 100) {
        rate.add(msecs, msecs * megabyte / 1000); // 1 MB/s
        QVERIFY(!rate.isSettled());
    }
    rate.add(2100, 2100 * megabyte / 1000);
    QVERIFY(rate.isSettled());
    QVERIFY(qAbs(rate.bytesPerSecond() - megabyte) < 1);
}

// Data that comes in bursts (nothing for half a second, then a megabyte)
// reads as the steady megabyte per second it amounts to, not as a speed
// that swings between nothing and twice that.
void tst_DownloadWatch::burstsAreSmoothed()
{
    TransferRate rate;
    qint64 bytes = 0;
    rate.add(0, 0);
    for (qint64 msecs = 500; msecs <= 20000; msecs += 500) {
        if (msecs % 1000 == 0)
            bytes += megabyte;
        rate.add(msecs, bytes);
        if (msecs >= 2000)
            QVERIFY2(qAbs(rate.bytesPerSecond() - megabyte) < 0.2 * megabyte,
                     qPrintable(QString::number(rate.bytesPerSecond())));
    }
    // Reads closer together than a quarter second are taken with the next.
    TransferRate quick;
    quick.add(0, 0);
    quick.add(10, megabyte);
    QCOMPARE(quick.bytesPerSecond(), 0.0);
}

void tst_DownloadWatch::secondsLeft()
{
    TransferRate rate;
    QCOMPARE(rate.secondsLeft(10 * megabyte), qint64(-1));
    rate.add(0, 0);
    rate.add(1000, 2 * megabyte);
    QCOMPARE(rate.secondsLeft(10 * megabyte), qint64(4));
    QCOMPARE(rate.secondsLeft(0), qint64(-1)); // size unknown
}

void tst_DownloadWatch::speedAndTimeLeft_data()
{
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("seconds") << qint64(megabyte) << qint64(40 * megabyte)
                             << QStringLiteral("1.00 MB/s, about 37 s left");
    QTest::newRow("minutes") << qint64(100 * kilobyte) << qint64(40 * megabyte)
                             << QStringLiteral("100.0 KB/s, about 7 min left");
    QTest::newRow("hours") << qint64(5 * kilobyte) << qint64(40 * megabyte)
                           << QStringLiteral("5.0 KB/s, about 2 h 17 min left");
    QTest::newRow("size unknown") << qint64(megabyte) << qint64(0)
                                  << QStringLiteral("1.00 MB/s");
}

// A steady stream on a clock of the test's own: nothing for the first two
// seconds, then speed and time left; the end of the download empties it.
void tst_DownloadWatch::speedAndTimeLeft()
{
    QFETCH(qint64, bytesPerSecond);
    QFETCH(qint64, total);
    QFETCH(QString, text);

    qint64 now = 0;
    DownloadWatch watch(nullptr, [&now] { return now; });
    watch.progressed(0, total);
    for (now = 500; now < 2000; now += 500) {
        watch.progressed(bytesPerSecond * now / 1000, total);
        QCOMPARE(watch.text(), QString());
    }
    now = 3000;
    watch.progressed(bytesPerSecond * 3, total);
    QCOMPARE(watch.text(), text);
    if (total > 0) {
        watch.progressed(total, total);
        QCOMPARE(watch.text(), QString());
    }
}

void tst_DownloadWatch::stallSaysSoAndDataEndsIt()
{
    DownloadWatch watch(nullptr);
    QSignalSpy texts(&watch, &DownloadWatch::textChanged);
    watch.progressed(0, 0); // the request goes out, nothing comes
    QVERIFY(texts.wait(8000));
    QCOMPARE(texts.last().first().toString(), waiting);
    // A retry asks again from where it was: still waiting.
    watch.progressed(0, 10 * megabyte);
    QCOMPARE(watch.text(), waiting);
    watch.progressed(1000, 10 * megabyte);
    QCOMPARE(watch.text(), QString());
}

QTEST_MAIN(tst_DownloadWatch)
#include "tst_downloadwatch.moc"
