/*
 * Checks the percentage and the text that installerDownloadProgress() makes from a received and a
 * total byte count, one data row per case, from plain fractions to totals that allow no
 * percentage.
 */
#include "ui/installerdownloadprogress.h"

#include <QtTest>

class tst_InstallerDownloadProgress : public QObject
{
    Q_OBJECT

private slots:
    void progress_data();
    void progress();
};

void tst_InstallerDownloadProgress::progress_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");

    QTest::newRow("a third, truncated")
            << qint64(1) << qint64(3) << 33
            << QStringLiteral("Downloading new installer (1 B of 3 B complete)");
    // 12996198 / 39845888 is 32.6 %, so this row tells truncation from rounding, while the amount
    // 12.39 MB is rounded to 12.4.
    QTest::newRow("megabytes") << qint64(12996198) << qint64(39845888) << 32
                               << QStringLiteral("Downloading new installer (12.4 MB of 38.0 MB "
                                                 "complete)");
    QTest::newRow("all") << qint64(2048) << qint64(2048) << 100
                         << QStringLiteral("Downloading new installer (2.0 KB of 2.0 KB complete)");
    // 3000 of 2048 bytes would be 146 %. Only the percentage is capped; the text keeps the real
    // amounts.
    QTest::newRow("more than announced is 100 %")
            << qint64(3000) << qint64(2048) << 100
            << QStringLiteral("Downloading new installer (2.9 KB of 2.0 KB complete)");
    // The qint64 factor comes first so that the product is computed in 64 bits; 5368709120 does
    // not fit in 32.
    QTest::newRow("5 GiB: no overflow") << qint64(5) * 1024 * 1024 * 1024
                                        << qint64(10) * 1024 * 1024 * 1024 << 50
                                        << QStringLiteral("Downloading new installer (5.00 GB of "
                                                          "10.00 GB complete)");
    // Dividing by this total is impossible, so -1 stands for no percentage.
    QTest::newRow("total 0: no percentage")
            << qint64(10) << qint64(0) << -1
            << QStringLiteral("Downloading new installer (10 B of 0 B complete)");
    // Qt reports an unknown download size as -1, and the text shows it unchanged.
    QTest::newRow("total unknown: no percentage")
            << qint64(10) << qint64(-1) << -1
            << QStringLiteral("Downloading new installer (10 B of -1 B complete)");
}

void tst_InstallerDownloadProgress::progress()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);

    const InstallerDownloadProgress progress = installerDownloadProgress(received, total);
    // QTEST compares with the current row's column of that name.
    QTEST(progress.percent, "percent");
    QTEST(progress.text, "text");
}

QTEST_GUILESS_MAIN(tst_InstallerDownloadProgress)
#include "tst_installerdownloadprogress.moc"
