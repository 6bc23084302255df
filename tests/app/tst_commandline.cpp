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
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("silent");

    const QString program = QStringLiteral("C:/Users/Ann/Downloads/quarv-installer.exe");
    QTest::newRow("program only") << QStringList { program } << int(RunMode::Install) << false << false;
    QTest::newRow("upper case") << QStringList { program, QStringLiteral("UNINSTALL") }
                                << int(RunMode::Remove) << false << false;
    QTest::newRow("uninstall then update")
            << QStringList { program, QStringLiteral("uninstall"), QStringLiteral("update") }
            << int(RunMode::Update) << false << false;
    QTest::newRow("update then uninstall")
            << QStringList { program, QStringLiteral("update"), QStringLiteral("uninstall") }
            << int(RunMode::Remove) << false << false;
    QTest::newRow("both words in one argument")
            << QStringList { program, QStringLiteral("/uninstall-update") } << int(RunMode::Update)
            << false << false;
    QTest::newRow("dash force") << QStringList { program, QStringLiteral("-force") }
                                << int(RunMode::Install) << true << false;
    QTest::newRow("forceful") << QStringList { program, QStringLiteral("forceful") }
                              << int(RunMode::Install) << true << false;
    QTest::newRow("force stays set")
            << QStringList { program, QStringLiteral("-Force"), QStringLiteral("-uninstall") }
            << int(RunMode::Remove) << true << false;
    QTest::newRow("uninstaller substring") << QStringList { program, QStringLiteral("uninstaller") }
                                           << int(RunMode::Remove) << false << false;
    QTest::newRow("word in the program path")
            << QStringList { QStringLiteral("C:/update/quarv-installer.exe") }
            << int(RunMode::Update) << false << false;
    QTest::newRow("dash silent") << QStringList { program, QStringLiteral("-silent") }
                                 << int(RunMode::Install) << false << true;
    QTest::newRow("slash silent, capitals, removal")
            << QStringList { program, QStringLiteral("/SILENT"), QStringLiteral("-uninstall") }
            << int(RunMode::Remove) << false << true;
    QTest::newRow("silent with force")
            << QStringList { program, QStringLiteral("update"), QStringLiteral("-force"),
                             QStringLiteral("-Silent") }
            << int(RunMode::Update) << true << true;
    QTest::newRow("silent only as a whole argument")
            << QStringList { program, QStringLiteral("-silently"), QStringLiteral("nosilent") }
            << int(RunMode::Install) << false << false;
    QTest::newRow("silent in the program path")
            << QStringList { QStringLiteral("-silent") } << int(RunMode::Install) << false << false;
}

void TestCommandLine::scan()
{
    QFETCH(QStringList, arguments);
    const CommandLine result = scanArguments(arguments);
    QTEST(int(result.mode), "mode");
    QTEST(result.force, "force");
    QTEST(result.silent, "silent");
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
