#include "files/windowsnames.h"

#include <QtTest>

class tst_WindowsNames : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void caseClashes_data();
    void caseClashes();
};

void tst_WindowsNames::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // a part of the reason; empty when fine

    const QString device = QStringLiteral("names a device");
    const QString stream = QStringLiteral("names a stream");
    const QString trailing = QStringLiteral("ends in a dot or space");
    const QString forbidden = QStringLiteral("which Windows forbids");
    const struct
    {
        const char *name;
        QString problem;
    } rows[] = {
        { "readme.txt", {} },
        { "Übung ß.txt", {} },
        { ".hidden", {} },
        { "con", device },
        { "CON", device },
        { "Con.txt", device },
        { "nul.tar.gz", device },
        { "aux .txt", device },
        { "PRN", device },
        { "com1", device },
        { "COM9.log", device },
        { "lpt1", device },
        { "LPT9", device },
        { "COM\u00b9", device },
        { "conin$", device },
        { "CONOUT$.txt", device },
        { "com10", {} },
        { "lpt", {} },
        { "com0", {} },
        { "console", {} },
        { "nul-device.txt", {} },
        { "a.txt:stream", stream },
        { ":", stream },
        { "name.", trailing },
        { "name ", trailing },
        { ".", trailing },
        { "..", trailing },
        { "a<b", forbidden },
        { "a>b", forbidden },
        { "say \"hi\"", forbidden },
        { "a|b", forbidden },
        { "what?", forbidden },
        { "*.txt", forbidden },
        { "a\\b", forbidden },
        { "a/b", forbidden },
        { "tab\there", QStringLiteral("control character U+0009") },
        { "bell\x07", QStringLiteral("control character U+0007") },
        { "del\x7f", QStringLiteral("control character U+007F") },
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.name) << row.problem;
}

void tst_WindowsNames::names()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);

    const QString reason = windowsNameProblem(name);
    if (problem.isEmpty()) {
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    } else {
        QVERIFY2(reason.contains(problem), qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1Char('"') + name + QLatin1Char('"')), qPrintable(reason));
    }
    QCOMPARE(windowsPathProblem({ QStringLiteral("bin"), name, QStringLiteral("x") }), reason);
}

void tst_WindowsNames::caseClashes_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("clash"); // -1 for none
    QTest::addColumn<QString>("earlier");

    QTest::newRow("distinct") << QStringList { QStringLiteral("a"), QStringLiteral("b") } << -1
                              << QString();
    QTest::newRow("same name twice")
            << QStringList { QStringLiteral("a"), QStringLiteral("a") } << -1 << QString();
    QTest::newRow("file names") << QStringList {
        QStringLiteral("bin/readme.txt"), QStringLiteral("bin/x"), QStringLiteral("bin/README.txt")
    } << 2 << QStringLiteral("bin/readme.txt");
    QTest::newRow("folder names") << QStringList { QStringLiteral("Docs/a.txt"),
                                                   QStringLiteral("docs/A.txt") }
                                  << 1 << QStringLiteral("Docs/a.txt");
    QTest::newRow("umlauts") << QStringList { QStringLiteral("Übung"), QStringLiteral("übung") }
                             << 1 << QStringLiteral("Übung");
    QTest::newRow("sharp s is not ss")
            << QStringList { QStringLiteral("Straße"), QStringLiteral("STRASSE") } << -1
            << QString();
}

void tst_WindowsNames::caseClashes()
{
    QFETCH(QStringList, paths);
    QFETCH(int, clash);
    QFETCH(QString, earlier);

    int index = -1;
    const QString problem = caseClashProblem(paths, &index);
    QCOMPARE(problem.isEmpty(), clash < 0);
    if (clash >= 0) {
        QCOMPARE(index, clash);
        QVERIFY2(problem.contains(QLatin1Char('"') + earlier + QLatin1Char('"')),
                 qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(tst_WindowsNames)
#include "tst_windowsnames.moc"
