/*
 * Table-driven checks of two text scans: scanArguments, which derives a run mode and a force flag
 * from the argument list, and isBetaFilePath, which judges a program's path. Each _data slot fills
 * the rows, and Qt Test then runs the slot of the matching name once per row.
 */
#include "app/commandline.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void betaFileName_data();
    void betaFileName();
};

void TestCommandLine::scan_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The mode is stored as an int, so RunMode needs no metatype declaration; scan casts its
    // result to match.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("force");

    const QString program = QStringLiteral("C:/Users/Ann/Downloads/quarv-installer.exe");
    QTest::newRow("program only") << QStringList { program } << int(RunMode::Install) << false;
    QTest::newRow("upper case") << QStringList { program, QStringLiteral("UNINSTALL") }
                                << int(RunMode::Remove) << false;
    // This row and the next hold the same two words in opposite order: the later argument decides
    // the mode.
    QTest::newRow("uninstall then update")
            << QStringList { program, QStringLiteral("uninstall"), QStringLiteral("update") }
            << int(RunMode::Update) << false;
    QTest::newRow("update then uninstall")
            << QStringList { program, QStringLiteral("update"), QStringLiteral("uninstall") }
            << int(RunMode::Remove) << false;
    // Neither the slash nor the hyphen hides the words, and Update is the outcome when one
    // argument holds both.
    QTest::newRow("both words in one argument")
            << QStringList { program, QStringLiteral("/uninstall-update") } << int(RunMode::Update)
            << false;
    QTest::newRow("dash force") << QStringList { program, QStringLiteral("-force") }
                                << int(RunMode::Install) << true;
    QTest::newRow("forceful") << QStringList { program, QStringLiteral("forceful") }
                              << int(RunMode::Install) << true;
    // The later argument changes the mode but does not clear force.
    QTest::newRow("force stays set")
            << QStringList { program, QStringLiteral("-Force"), QStringLiteral("-uninstall") }
            << int(RunMode::Remove) << true;
    QTest::newRow("uninstaller substring") << QStringList { program, QStringLiteral("uninstaller") }
                                           << int(RunMode::Remove) << false;
    // The program's own path is scanned like the other arguments, so a folder called update is
    // enough to select Update.
    QTest::newRow("word in the program path")
            << QStringList { QStringLiteral("C:/update/quarv-installer.exe") }
            << int(RunMode::Update) << false;
}

void TestCommandLine::scan()
{
    QFETCH(QStringList, arguments);
    const CommandLine result = scanArguments(arguments);
    QTEST(int(result.mode), "mode");
    QTEST(result.force, "force");
}

void TestCommandLine::betaFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("beta");

    // The first four rows put a dash, underscore or dot directly before beta; case and what
    // follows the word make no difference.
    QTest::newRow("dash") << "C:/Downloads/setup-beta.exe" << true;
    QTest::newRow("underscore, capitals") << "C:/Downloads/Setup_BETA.exe" << true;
    QTest::newRow("dot, trailing digit") << "C:/Downloads/setup.beta2.exe" << true;
    QTest::newRow("several separators") << "/opt/setup-_.beta.exe" << true;
    QTest::newRow("no separator") << "C:/Downloads/setupbeta.exe" << false;
    QTest::newRow("at the start") << "C:/Downloads/beta-setup.exe" << false;
    // Only the part after the last slash counts, so a beta folder does not make the file one.
    QTest::newRow("only the folder") << "C:/setup-beta/setup.exe" << false;
    // Same file name as in the first row, but without a slash before it the answer is false.
    QTest::newRow("no slash at all") << "setup-beta.exe" << false;
}

void TestCommandLine::betaFileName()
{
    QFETCH(QString, path);
    QTEST(isBetaFilePath(path), "beta");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
