#include "tests/support/simmachine.h"

#include <QtTest>

namespace {

const QString fixture = QStringLiteral(QUARV_MANIFEST_FIXTURE);

struct Run
{
    int exitCode = -1;
    QJsonObject report;
    QByteArray output;
    QString errors;
};

} // namespace

class TestQuarvManifest : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheModel_data();
    void agreesWithTheModel();
    void installTextFollowsTheLocale_data();
    void installTextFollowsTheLocale();
    void rulesAndConditionsOnTheMachine();
    void modeDecidesTheExitCode_data();
    void modeDecidesTheExitCode();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void wrongCommandLine_data();
    void wrongCommandLine();

private:
    // Runs the tool on the current simulated machine (QUARV_SIM_DIR).
    Run runTool(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The same with the command "check".
    Run check(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};

Run TestQuarvManifest::check(const QStringList &arguments, const QProcessEnvironment &environment)
{
    return runTool(QStringList { QStringLiteral("check") } + arguments, environment);
}

Run TestQuarvManifest::runTool(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUARV_MANIFEST_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.report = QJsonDocument::fromJson(run.output).object();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestQuarvManifest::agreesWithTheModel_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("productCondition");
    QTest::addColumn<QString>("productSha512");
    QTest::addColumn<QString>("appVersion");
    QTest::addColumn<int>("shortcuts");

    QTest::newRow("x86") << QByteArray(R"({"isWow64Process2":{"present":false},
                                           "isWow64Process":{"wow64":false}})")
                         << QStringLiteral("windows") << QString(128, QLatin1Char('c'))
                         << QStringLiteral("2.1.1") << 1;
    QTest::newRow("x86_64") << QByteArray(R"({"isWow64Process2":{"nativeMachine":"x86_64"}})")
                            << QStringLiteral("windows64") << QString(128, QLatin1Char('b'))
                            << QStringLiteral("2.1.0") << 2;
    QTest::newRow("arm64") << QByteArray(R"({"isWow64Process2":{"nativeMachine":"arm64"}})")
                           << QStringLiteral("windows*arm64") << QString(128, QLatin1Char('a'))
                           << QStringLiteral("2.1.0") << 1;
}

void TestQuarvManifest::agreesWithTheModel()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, productCondition);
    QFETCH(QString, productSha512);
    QFETCH(QString, appVersion);
    QFETCH(int, shortcuts);

    const SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    const QString root = sim.filePath(QStringLiteral("root"));
    const Run run = check({ fixture, QStringLiteral("--install-root"), root });
    QCOMPARE(run.exitCode, 0);

    // Every expectation is read off the fixture by hand.
    const QJsonObject report = run.report;
    const QJsonObject product = report.value(QStringLiteral("productFile")).toObject();
    QCOMPARE(product.value(QStringLiteral("condition")).toString(), productCondition);
    QCOMPARE(product.value(QStringLiteral("url")).toString(),
             QStringLiteral("https://dl.example.com/setup/quarv-2.1.0-%1.zip")
                     .arg(QLatin1String(QTest::currentDataTag())));
    QCOMPARE(product.value(QStringLiteral("sha512")).toString(), productSha512);
    QCOMPARE(report.value(QStringLiteral("appVersion")).toString(), appVersion);
    QCOMPARE(report.value(QStringLiteral("appPath")).toString(),
             root + QLatin1Char('/') + appVersion);
    QCOMPARE(report.value(QStringLiteral("autoStart")).toString(),
             root + QLatin1Char('/') + appVersion + QStringLiteral("/quarv.exe"));
    QCOMPARE(report.value(QStringLiteral("valid")).toBool(), true);
    QCOMPARE(report.value(QStringLiteral("validForUninstall")).toBool(), true);
    QCOMPARE(report.value(QStringLiteral("installerFile"))
                     .toObject()
                     .value(QStringLiteral("sha512"))
                     .toString(),
             QStringLiteral("0a1b").repeated(32));
    QCOMPARE(report.value(QStringLiteral("productFiles")).toArray().size(), 3);
    QCOMPARE(report.value(QStringLiteral("shortcuts")).toArray().size(), shortcuts);
    QCOMPARE(report.value(QStringLiteral("shortcuts"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("linkPath")),
             QJsonValue(sim.filePath(QStringLiteral(
                     "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/"
                     "Quarv/Quarv"))));
    QCOMPARE(report.value(QStringLiteral("folders")).toArray().size(), 2);
    // The installed copy keeps the folders removed on uninstall and the
    // shortcuts of this machine, with their placeholders.
    QJsonArray installedShortcuts { QJsonObject {
            { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%/Quarv") },
            { QStringLiteral("icon"), QStringLiteral("%PATH_APP%/quarv.ico") },
            { QStringLiteral("name"), QStringLiteral("Quarv") },
            { QStringLiteral("target"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") } } };
    if (shortcuts == 2) {
        installedShortcuts.append(QJsonObject {
                { QStringLiteral("folder"), QStringLiteral("%PATH_DESKTOP%") },
                { QStringLiteral("name"), QStringLiteral("Quarv (64-bit)") },
                { QStringLiteral("os"), QStringLiteral("windows64") },
                { QStringLiteral("target"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") } });
    }
    QCOMPARE(report.value(QStringLiteral("installedCopy")).toObject(),
             (QJsonObject {
                     { QStringLiteral("app_name"), QStringLiteral("Quarv") },
                     { QStringLiteral("app_version"), appVersion },
                     { QStringLiteral("exe_name"), QStringLiteral("quarv.exe") },
                     { QStringLiteral("folders"),
                       QJsonArray { QJsonObject {
                               { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%") },
                               { QStringLiteral("name"), QStringLiteral("Quarv") },
                               { QStringLiteral("uninstall_remove"), true } } } },
                     { QStringLiteral("shortcuts"), installedShortcuts } }));
}

void TestQuarvManifest::installTextFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("German") << QStringLiteral("de_DE.UTF-8")
                            << QStringLiteral("Quarv wird installiert.");
    QTest::newRow("French falls back to English")
            << QStringLiteral("fr_FR.UTF-8") << QStringLiteral("Installing Quarv.");
}

void TestQuarvManifest::installTextFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    const Run run = check({ fixture }, environment);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.report.value(QStringLiteral("installText")).toString(), text);
}

void TestQuarvManifest::rulesAndConditionsOnTheMachine()
{
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    QVERIFY(QDir(programs.path()).mkdir(QStringLiteral("Quarv Old")));
    const QJsonObject machine {
        { QStringLiteral("environment"),
          QJsonObject { { QStringLiteral("ProgramFiles"), programs.path() },
                        { QStringLiteral("ProgramFiles(x86)"), programs.path() },
                        { QStringLiteral("ProgramW6432"), programs.path() } } },
        { QStringLiteral("windows"),
          QJsonArray { QJsonObject { { QStringLiteral("handle"), 7 },
                                     { QStringLiteral("title"), QStringLiteral("quarv - inbox") },
                                     { QStringLiteral("pid"), 70 } } } },
        { QStringLiteral("processes"),
          QJsonArray { QJsonObject { { QStringLiteral("pid"), 70 },
                                     { QStringLiteral("moduleFileName"),
                                       QStringLiteral("C:\\Quarv\\Quarv.exe") } } } },
    };
    const SimMachine sim(
            { { QStringLiteral("machine.json"), QJsonDocument(machine).toJson() },
              { QStringLiteral("registry.reg"),
                "Windows Registry Editor Version 5.00\n\n"
                "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Q]\n"
                "\"DisplayName\"=\"Quarv Usenet 1.9\"\n"
                "\"UninstallString\"=\"MsiExec.exe /I{AAAA-BBBB}\"\n" } });

    const Run run = check({ fixture });
    QCOMPARE(run.exitCode, 0);
    // Without --install-root the versions go where the installer puts them.
    QCOMPARE(run.report.value(QStringLiteral("installRoot")).toString(),
             sim.filePath(QStringLiteral("drives/C/Users/User/AppData/Local/Quarv")));

    const QJsonObject condition
            = run.report.value(QStringLiteral("elevationConditions")).toArray().first().toObject();
    QCOMPARE(condition.value(QStringLiteral("isMet")).toBool(), true);
    QCOMPARE(condition.value(QStringLiteral("locations")).toArray().size(), 1);

    const QJsonObject autoClose
            = run.report.value(QStringLiteral("autoCloseRules")).toArray().first().toObject();
    const QJsonObject window = autoClose.value(QStringLiteral("window")).toObject();
    QCOMPARE(window.value(QStringLiteral("title")).toString(), QStringLiteral("quarv - inbox"));
    QCOMPARE(window.value(QStringLiteral("processId")).toInt(), 70);

    const QJsonObject uninstall
            = run.report.value(QStringLiteral("uninstallRules")).toArray().first().toObject();
    QCOMPARE(uninstall.value(QStringLiteral("program")).toObject().value(QStringLiteral("name")),
             QJsonValue(QStringLiteral("Quarv Usenet 1.9")));
    QCOMPARE(uninstall.value(QStringLiteral("command")).toString(),
             QStringLiteral("MsiExec.exe /x {AAAA-BBBB} /qn"));
}

void TestQuarvManifest::modeDecidesTheExitCode_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");

    const QByteArray installedCopy = R"({"exe_name":"quarv.exe","app_version":"2.1.0"})";
    QTest::newRow("installed copy, remove") << installedCopy << QStringLiteral("remove") << 0;
    QTest::newRow("installed copy, install") << installedCopy << QStringLiteral("install") << 1;
    QTest::newRow("installed copy, update") << installedCopy << QStringLiteral("update") << 1;
    QTest::newRow("unknown mode") << installedCopy << QStringLiteral("repair") << 2;
}

void TestQuarvManifest::modeDecidesTheExitCode()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, mode);
    QFETCH(int, exitCode);

    const SimMachine sim({ { QStringLiteral("package.json"), document } });
    const Run run = check(
            { sim.filePath(QStringLiteral("package.json")), QStringLiteral("--mode"), mode });
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 2) {
        QCOMPARE(run.report.value(QStringLiteral("valid")).toBool(), false);
        QCOMPARE(run.report.value(QStringLiteral("validForUninstall")).toBool(), true);
        QVERIFY(run.report.value(QStringLiteral("productFile")).isNull());
        QVERIFY(run.report.value(QStringLiteral("installerFile")).isNull());
    }
}

void TestQuarvManifest::unreadableDocuments_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    QTest::newRow("array") << QByteArray("[{\"app_name\":\"Quarv\"}]")
                           << QStringLiteral("is not a JSON object");
    QTest::newRow("broken JSON") << QByteArray("{\"app_name\": ") << QStringLiteral("is not JSON");
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("cannot read");
}

void TestQuarvManifest::unreadableDocuments()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.json"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Run run = check({ path });
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.output.isEmpty());
    QVERIFY2(run.errors.contains(problem), qPrintable(run.errors));
    QVERIFY2(
            run.errors.contains(QStringLiteral("the installer would read it as an empty manifest")),
            qPrintable(run.errors));
}

// A wrong command line cannot be checked (2); it must not read as a manifest
// that is not usable (1).
void TestQuarvManifest::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("unknown option")
            << QStringList { QStringLiteral("check"), fixture, QStringLiteral("--bogus") };
    QTest::newRow("option without its value")
            << QStringList { QStringLiteral("check"), fixture, QStringLiteral("--mode") };
    QTest::newRow("no file") << QStringList { QStringLiteral("check") };
    QTest::newRow("other command") << QStringList { QStringLiteral("verify"), fixture };
}

void TestQuarvManifest::wrongCommandLine()
{
    QFETCH(QStringList, arguments);

    const Run result = runTool(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.output.isEmpty());
    QVERIFY(!result.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestQuarvManifest)
#include "tst_quarvmanifest.moc"
