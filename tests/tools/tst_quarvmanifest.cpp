#include "archive/zipwriter.h"
#include "signing/minisignsigning.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"

#include <QtTest>

namespace {

// The build has to define this macro as a string literal, because QStringLiteral accepts nothing
// else.
const QString fixture = QStringLiteral(QUARV_MANIFEST_FIXTURE);

// Outcome of one tool run. The defaults stand for a run that gave no result, so a test should
// compare exitCode first; the other fields mean little until that has passed.
struct Run
{
    // Stays -1 when the tool did not start, timed out or crashed. The tests expect 0, 1 or 2, so
    // such a run cannot pass for a real verdict.
    int exitCode = -1;
    QJsonObject report;
    // The raw bytes are kept next to the parsed report because an empty report cannot tell silence
    // from output that is not JSON. Tests that demand no output check this field.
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
    void releaseMistakes_data();
    void releaseMistakes();
    void strictCountsWarnings();
    void everyMachineGetsItsFile();
    void fetchesWhatTheManifestNames_data();
    void fetchesWhatTheManifestNames();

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
    // The command goes in front of the caller's arguments. Tests that need another command, or a
    // deliberately wrong line, call runTool directly.
    return runTool(QStringList { QStringLiteral("check") } + arguments, environment);
}

Run TestQuarvManifest::runTool(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    // Must come before start(), since a running process keeps the environment it was started with.
    // The default argument is evaluated at each call, so it picks up the variables as they are at
    // that moment.
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUARV_MANIFEST_BINARY), arguments);
    Run run;
    // Waits at most 30 seconds. The exit code is only meaningful after a normal exit, so a
    // timeout, a failed start or a crash returns the untouched defaults. A tool that still runs is
    // killed when the QProcess goes out of scope.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    // Output that does not parse, or is not an object, gives an empty object here without an
    // error. Lookups in it then yield undefined values.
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
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale of the host
    // does not decide the result. Only the child's copy of the environment changes, not that of
    // the test process.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    const Run run = check({ fixture }, environment);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.report.value(QStringLiteral("installText")).toString(), text);
}

void TestQuarvManifest::rulesAndConditionsOnTheMachine()
{
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    // This folder is what the elevation condition is expected to find. The temporary directory is
    // deleted with its object, so it has to outlive the run.
    QVERIFY(QDir(programs.path()).mkdir(QStringLiteral("Quarv Old")));
    // All three program folder variables name the same directory, which lets the test check for
    // duplicates. The pid 70 ties the window to its process.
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

    // On an empty array first() gives an undefined value and toObject() an empty object, so a
    // missing entry fails the comparisons below instead of crashing the test.
    const QJsonObject condition
            = run.report.value(QStringLiteral("elevationConditions")).toArray().first().toObject();
    QCOMPARE(condition.value(QStringLiteral("isMet")).toBool(), true);
    // Three variables lead to the same folder, yet it must be listed once.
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
    // The registry holds MsiExec.exe /I{AAAA-BBBB}, where /I installs or configures. The expected
    // command keeps the product code but swaps in /x to uninstall and adds /qn to run without a
    // user interface.
    QCOMPARE(uninstall.value(QStringLiteral("command")).toString(),
             QStringLiteral("MsiExec.exe /x {AAAA-BBBB} /qn"));
}

void TestQuarvManifest::modeDecidesTheExitCode_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");

    // Just these two keys are enough for removal, but not for installing or updating, as the rows
    // show.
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
    // Exit code 2 means nothing was checked, so that row has no report to look at.
    if (exitCode != 2) {
        // These values are the same for remove, install and update; the mode only selects which
        // one decides. With remove the run exits with 0 although valid is false.
        QCOMPARE(run.report.value(QStringLiteral("valid")).toBool(), false);
        QCOMPARE(run.report.value(QStringLiteral("validForUninstall")).toBool(), true);
        // isNull() is true only for an explicit JSON null and false for an undefined value, so the
        // report must contain both keys even when there is no file to name.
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
    // Empty content tells the test not to create the file at all, so this table cannot describe an
    // existing file of zero bytes.
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("cannot read");
}

void TestQuarvManifest::unreadableDocuments()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.json"));
    // The braces matter: the QFile closes, and so flushes its data, at the end of this block,
    // before the tool reads the path.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Run run = check({ path });
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.output.isEmpty());
    // Prints the actual messages on failure, since a plain QVERIFY would only show the expression.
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
    // The option comes last, so nothing is left on the line to serve as its value.
    QTest::newRow("option without its value")
            << QStringList { QStringLiteral("check"), fixture, QStringLiteral("--mode") };
    QTest::newRow("no file") << QStringList { QStringLiteral("check") };
    QTest::newRow("other command") << QStringList { QStringLiteral("verify"), fixture };
}

void TestQuarvManifest::wrongCommandLine()
{
    QFETCH(QStringList, arguments);

    // Each row brings its complete command line, including the command, so check() would add a
    // second one.
    const Run result = runTool(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.output.isEmpty());
    QVERIFY(!result.errors.isEmpty());
}

// A manifest with a package for every machine and nothing to warn of; each
// mistake below changes one thing in it.
QJsonObject goodManifest()
{
    const QString digest(128, QLatin1Char('d'));
    const auto file = [&](const char *os, const char *name) {
        return QJsonObject { { QStringLiteral("os"), QLatin1String(os) },
                             { QStringLiteral("url"),
                               QStringLiteral("https://dl.example/") + QLatin1String(name) },
                             { QStringLiteral("checksums"),
                               QJsonObject { { QStringLiteral("sha512"), digest } } } };
    };
    return QJsonObject {
        { QStringLiteral("exe_base_name"), QStringLiteral("quarv") },
        { QStringLiteral("app_name"), QStringLiteral("Quarv") },
        { QStringLiteral("app_version"), QStringLiteral("2.1.0") },
        { QStringLiteral("installer_files"),
          QJsonArray { file("windows*arm64", "setup-arm64.exe"), file("windows", "setup.exe") } },
        { QStringLiteral("product_files"),
          QJsonArray { file("windows*arm64", "q-arm64.zip"), file("windows64", "q-x64.zip"),
                       file("windows", "q-x86.zip") } },
        { QStringLiteral("auto_start"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") },
        { QStringLiteral("shortcuts"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("name"), QStringLiteral("Quarv") },
                  { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%") },
                  { QStringLiteral("target"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") } } } },
    };
}

// The manifest with the value at path ("product_files/2/url") replaced, or
// removed when value is undefined.
QJsonValue changed(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    if (path.isEmpty())
        return value;
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = step.toInt();
        if (path.isEmpty() && value.isUndefined())
            array.removeAt(index);
        else
            array.replace(index, changed(array.at(index), path, value));
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty() && value.isUndefined())
        object.remove(step);
    else
        object.insert(step, changed(object.value(step), path, value));
    return object;
}

void TestQuarvManifest::releaseMistakes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // a part of an error (1) or a warning (3)

    const QString digest(128, QLatin1Char('d'));
    QTest::newRow("nothing wrong") << QString() << QJsonValue() << 0 << QString();
    QTest::newRow("digest one digit short")
            << "product_files/2/checksums/sha512" << QJsonValue(digest.left(127)) << 1
            << "\"product_files\"[2], the package for this machine: \"checksums\"/\"sha512\" has "
               "127 hex digits; a SHA-512 digest has exactly 128";
    QTest::newRow("digest with a wrong character")
            << "product_files/1/checksums/sha512" << QJsonValue(digest.left(127) + QLatin1Char('z'))
            << 1 << "\"checksums\"/\"sha512\" holds \"z\", which is not a hex digit";
    QTest::newRow("installer digest short")
            << "installer_files/1/checksums/sha512" << QJsonValue(digest.left(64)) << 1
            << "\"installer_files\"[1]: \"checksums\"/\"sha512\" has 64 hex digits";
    QTest::newRow("plain http") << "product_files/1/url" << QJsonValue(QStringLiteral("http://dl.example/q.zip"))
                                << 1
                                << "\"url\" \"http://dl.example/q.zip\" is not an https:// address";
    QTest::newRow("ftp") << "product_files/0/url" << QJsonValue(QStringLiteral("ftp://dl.example/q.zip")) << 1
                         << "is not an https:// address";
    QTest::newRow("no scheme") << "product_files/2/url" << QJsonValue(QStringLiteral("dl.example/q.zip")) << 1
                               << "is not an https:// address";
    QTest::newRow("installer over http")
            << "installer_files/0/url" << QJsonValue(QStringLiteral("http://dl.example/setup.exe")) << 1
            << "\"installer_files\"[0]: \"url\" \"http://dl.example/setup.exe\" is not an https://";
    QTest::newRow("package not a ZIP")
            << "product_files/2/url" << QJsonValue(QStringLiteral("https://dl.example/q.tgz")) << 1
            << "\"url\" names \"q.tgz\", which is not a ZIP archive";
    QTest::newRow("no app name") << "app_name" << QJsonValue(QJsonValue::Undefined) << 1
                                 << "\"app_name\" is missing or empty";
    QTest::newRow("unknown key product_file")
            << "product_file" << QJsonValue(QJsonArray()) << 3
            << "\"product_file\" is not a key the installer reads; it is ignored";
    QTest::newRow("unknown key shortcut") << "shortcut" << QJsonValue(QJsonArray()) << 3
                                          << "\"shortcut\" is not a key the installer reads";
    QTest::newRow("unknown key auto_strat")
            << "auto_strat" << QJsonValue(QStringLiteral("%PATH_APP%/quarv.exe")) << 3
            << "\"auto_strat\" is not a key the installer reads";
    QTest::newRow("unknown key in a file") << "product_files/0/sha512" << QJsonValue(digest) << 3
                                           << "\"product_files\"[0] \"sha512\" is not a key";
    QTest::newRow("unknown key in a shortcut")
            << "shortcuts/0/arguments" << QJsonValue(QStringLiteral("-x")) << 3
            << "\"shortcuts\"[0] \"arguments\" is not a key";
    QTest::newRow("unknown placeholder")
            << "shortcuts/0/target" << QJsonValue(QStringLiteral("%PATH_APPP%/quarv.exe")) << 3
            << "\"shortcuts\"[0] \"target\": %PATH_APPP% is not a placeholder the installer knows";
    QTest::newRow("placeholder in lower case")
            << "auto_start" << QJsonValue(QStringLiteral("%PATH_APP%/%app_exe_name%")) << 3
            << "\"auto_start\": %app_exe_name% must be written %APP_EXE_NAME%";
    QTest::newRow("programs folder not at the start")
            << "shortcuts/0/folder" << QJsonValue(QStringLiteral("C:/%PATH_PROGRAMS%")) << 3
            << "stands for a folder only at the very start";
    QTest::newRow("no ARM64 package") << "product_files/0" << QJsonValue(QJsonValue::Undefined)
                                      << 3
                                      << "arm64 Windows 11 (10.0.22631) gets no package";
    QTest::newRow("package only for Windows 10")
            << "product_files/2/os" << QJsonValue(QStringLiteral("windows >= 10.0.0")) << 3
            << "x86 Windows 7 (6.1.7601) gets no package";
    QTest::newRow("32-bit package first") << "product_files/1/os" << QJsonValue(QStringLiteral("windows")) << 3
                                          << "\"product_files\"[2] (\"os\" \"windows\") is "
                                             "chosen on no machine";
    QTest::newRow("staged 64-bit package") << "product_files/1/rollout" << QJsonValue(50) << 0
                                           << QString();
    QTest::newRow("rollout not a percentage")
            << "product_files/1/rollout" << QJsonValue(QStringLiteral("50")) << 1
            << "\"product_files\"[1]: \"rollout\" is not a whole percentage from 0 to 100; the "
               "file reaches no machine";
    QTest::newRow("rollout above 100") << "installer_files/0/rollout" << QJsonValue(110) << 1
                                       << "\"installer_files\"[0]: \"rollout\" is not a whole";
    QTest::newRow("stopped release") << "product_files/1/rollout" << QJsonValue(0) << 3
                                     << "\"product_files\"[1] (\"os\" \"windows64\") is chosen on "
                                        "no machine: its \"rollout\" is 0, so it is stopped";
    QTest::newRow("staged with nothing after it")
            << "product_files/0/rollout" << QJsonValue(50) << 3
            << "arm64 Windows 11 (10.0.22631) with rollout numbers 50-99 (50%) gets no package";
    QTest::newRow("windows arm64 with a blank")
            << "product_files/0/os" << QJsonValue(QStringLiteral("windows arm64")) << 3
            << "\"product_files\"[1] (\"os\" \"windows64\") is chosen on no machine";
}

void TestQuarvManifest::releaseMistakes()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("package.json"));
    const QJsonValue document = path.isEmpty()
            ? QJsonValue(goodManifest())
            : changed(goodManifest(), path.split(QLatin1Char('/')), value);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(document.toObject()).toJson());
    out.close();

    // No machine named: every kind of machine is checked.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUARV_SIM_DIR"));
    const Run run = check({ file }, environment);
    QCOMPARE(run.exitCode, exitCode);
    const QStringList errors = run.report.value(QStringLiteral("errors")).toVariant().toStringList();
    const QStringList warnings
            = run.report.value(QStringLiteral("warnings")).toVariant().toStringList();
    const QStringList &found = exitCode == 1 ? errors : warnings;
    if (reason.isEmpty()) {
        QVERIFY2(errors.isEmpty() && warnings.isEmpty(), qPrintable(run.errors));
    } else {
        QVERIFY2(found.join(QLatin1Char('\n')).contains(reason), qPrintable(run.errors));
        // Said to people as well as in the report.
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    }
    QCOMPARE(run.report.value(QStringLiteral("machines")).toArray().size(), 9);
}

void TestQuarvManifest::strictCountsWarnings()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("package.json"));
    QJsonObject document = goodManifest();
    document.insert(QStringLiteral("auto_strat"), QStringLiteral("%PATH_APP%/quarv.exe"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(document).toJson());
    out.close();

    const SimMachine sim;
    QCOMPARE(check({ file }).exitCode, 3);
    QCOMPARE(check({ file, QStringLiteral("--strict") }).exitCode, 1);
    // The installed copy carries the installation's "uid", channel and
    // rollout number.
    const SimMachine installed({ { QStringLiteral("package.json"),
                                   R"({"exe_name":"q.exe","app_version":"1.0.0","uid":"u1",
                                       "channel":"beta","rollout_number":7})" } });
    QCOMPARE(check({ installed.filePath(QStringLiteral("package.json")), QStringLiteral("--mode"),
                     QStringLiteral("remove"), QStringLiteral("--strict") })
                     .exitCode,
             0);
}

// The table names the file each machine gets, and a named machine is
// checked alone.
void TestQuarvManifest::everyMachineGetsItsFile()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUARV_SIM_DIR"));
    const Run all = check({ fixture }, environment);
    QCOMPARE(all.exitCode, 0);
    QStringList rows;
    for (const QJsonValue &row : all.report.value(QStringLiteral("machines")).toArray()) {
        const QJsonObject machine = row.toObject();
        rows.append(machine.value(QStringLiteral("architecture")).toString() + QLatin1Char(' ')
                    + machine.value(QStringLiteral("windowsVersion")).toString() + QLatin1Char(' ')
                    + machine.value(QStringLiteral("productFile"))
                              .toObject()
                              .value(QStringLiteral("fileName"))
                              .toString());
    }
    QCOMPARE(rows,
             (QStringList { QStringLiteral("x86 6.1.7601 quarv-2.1.0-x86.zip"), QStringLiteral("x86 6.3.9600 quarv-2.1.0-x86.zip"),
                            QStringLiteral("x86 10.0.19045 quarv-2.1.0-x86.zip"),
                            QStringLiteral("x86_64 6.1.7601 quarv-2.1.0-x86_64.zip"),
                            QStringLiteral("x86_64 6.3.9600 quarv-2.1.0-x86_64.zip"),
                            QStringLiteral("x86_64 10.0.19045 quarv-2.1.0-x86_64.zip"),
                            QStringLiteral("x86_64 10.0.22631 quarv-2.1.0-x86_64.zip"),
                            QStringLiteral("arm64 10.0.19045 quarv-2.1.0-arm64.zip"),
                            QStringLiteral("arm64 10.0.22631 quarv-2.1.0-arm64.zip") }));
    QVERIFY2(all.errors.contains(QStringLiteral("arm64 Windows 11 (10.0.22631)")),
             qPrintable(all.errors));

    const SimMachine sim({ { QStringLiteral("machine.json"),
                             R"({"isWow64Process2":{"nativeMachine":"arm64"}})" } });
    const Run one = check({ fixture, QStringLiteral("--machine"),
                            sim.filePath(QString()) }, environment);
    QCOMPARE(one.exitCode, 0);
    QVERIFY(!one.report.contains(QStringLiteral("machines")));
    QCOMPARE(one.report.value(QStringLiteral("productFile")).toObject().value(
                     QStringLiteral("fileName")),
             QJsonValue(QStringLiteral("quarv-2.1.0-arm64.zip")));
    QCOMPARE(check({ fixture, QStringLiteral("--all-machines") }).report.value(
                     QStringLiteral("machines")).toArray().size(),
             9);
}

// A package of the program and nothing else.
QByteArray packageWith(const QString &program)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("p.zip"));
    {
        ZipWriter zip(path);
        if (!zip.addFile(program, QByteArray("program")) || !zip.close())
            return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestQuarvManifest::fetchesWhatTheManifestNames_data()
{
    QTest::addColumn<QString>("package"); // the path the package entry names
    QTest::addColumn<QString>("reason"); // a part of an error; empty: none

    QTest::newRow("all there") << QStringLiteral("/files/q.zip") << QString();
    QTest::newRow("not found") << QStringLiteral("/files/gone.zip")
                               << QStringLiteral("GET %1/files/gone.zip answered 404").replace(
                                          QStringLiteral("GET"), QStringLiteral("HEAD"));
    QTest::newRow("wrong digest") << QStringLiteral("/files/other.zip")
                                  << QStringLiteral("/files/other.zip does not have the SHA-512 "
                                                    "digest");
    QTest::newRow("redirect to another host")
            << QStringLiteral("/files/moved.zip")
            << QStringLiteral("a redirect to https://mirror.example/q.zip on another host "
                              "(mirror.example); the installer follows no redirect");
    QTest::newRow("package without the program")
            << QStringLiteral("/files/empty.zip")
            << QStringLiteral("/files/empty.zip has no \"quarv.exe\" at its top");
    QTest::newRow("size not as announced") << QStringLiteral("/files/short.zip")
                                           << QStringLiteral("announced");
}

// With --fetch every listed file is fetched as the installer would fetch
// it, from a real HTTPS server on loopback, and the manifest itself with
// its signature from its address.
void TestQuarvManifest::fetchesWhatTheManifestNames()
{
    QFETCH(QString, package);
    QFETCH(QString, reason);

    QTemporaryDir certificates;
    QString error;
    const TestCertificate certificate = TestCertificate::create(certificates.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    HttpsServer server(certificate.certificateFile, certificate.keyFile);
    QVERIFY(server.start());

    const QByteArray program = packageWith(QStringLiteral("quarv.exe"));
    const QByteArray installer = "installer build";
    const auto digest = [](const QByteArray &data) {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha512).toHex());
    };
    const QString origin = server.origin();
    QJsonObject manifest = goodManifest();
    manifest.insert(QStringLiteral("product_files"),
                    QJsonArray { QJsonObject { { QStringLiteral("os"), QStringLiteral("windows") },
                                               { QStringLiteral("url"), origin + package },
                                               { QStringLiteral("checksums"),
                                                 QJsonObject { { QStringLiteral("sha512"),
                                                                 digest(program) } } } } });
    manifest.insert(QStringLiteral("installer_files"),
                    QJsonArray { QJsonObject {
                            { QStringLiteral("os"), QStringLiteral("windows") },
                            { QStringLiteral("url"), origin + QStringLiteral("/files/setup.exe") },
                            { QStringLiteral("checksums"),
                              QJsonObject { { QStringLiteral("sha512"), digest(installer) } } } } });
    const QByteArray manifestData = QJsonDocument(manifest).toJson();
    const std::optional<Minisign::SecretKey> key = Minisign::newSecretKey();
    QVERIFY(key);
    const QByteArray signature = Minisign::sign(manifestData, *key, QStringLiteral("t"));

    server.setHandler([&](const HttpsServer::Request &request) -> HttpsServer::Response {
        const QByteArray body = request.path == "/setup/package.json" ? manifestData
                : request.path == "/setup/package.json.minisig"       ? signature
                : request.path == "/files/q.zip"                       ? program
                : request.path == "/files/other.zip"     ? packageWith(QStringLiteral("quarv.exe")) + "x"
                : request.path == "/files/empty.zip"     ? packageWith(QStringLiteral("readme.txt"))
                : request.path == "/files/setup.exe"     ? installer
                                                         : QByteArray();
        if (request.path == "/files/moved.zip")
            return { 302, "moved", { { "Location", "https://mirror.example/q.zip" } } };
        if (request.path == "/files/short.zip") {
            // A HEAD that promises more than the GET sends.
            if (request.method == "HEAD")
                return { 200, QByteArray(), { { "Content-Length", "99999" } } };
            return { 200, program, {} };
        }
        if (body.isEmpty())
            return { 404, "not found", {} };
        return { 200, request.method == "HEAD" ? QByteArray() : body,
                 { { "Content-Length", QByteArray::number(body.size()) } } };
    });

    QTemporaryDir folder;
    const QString publicKey = folder.filePath(QStringLiteral("release.pub"));
    QFile keyFile(publicKey);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(Minisign::publicKeyFile(Minisign::publicKeyOf(*key)));
    keyFile.close();

    // The server answers on this thread: the tool runs while the loop turns.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARV_EXTRA_CA_CERTS"), certificate.caCertificateFile);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUARV_MANIFEST_BINARY),
                  { QStringLiteral("check"), origin + QStringLiteral("/setup/package.json"),
                    QStringLiteral("--fetch"), QStringLiteral("--public-key"), publicKey });
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    const QJsonObject report = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QString expected = QString(reason).replace(QStringLiteral("%1"), origin);
    QCOMPARE(report.value(QStringLiteral("signature")).toObject().value(QStringLiteral("verified")),
             QJsonValue(true));
    QVERIFY2(expected.isEmpty() ? !errors.contains(QLatin1String("error:"))
                                : errors.contains(QStringLiteral("error: \"product_files\"[0]: "))
                                        && errors.contains(expected),
             qPrintable(errors));
    QCOMPARE(process.exitCode(), expected.isEmpty() ? 0 : 1);
    // Each file was asked for with HEAD, then GET unless HEAD failed.
    QStringList asked;
    for (const HttpsServer::Request &request : server.requests()) {
        if (request.path.startsWith("/files/"))
            asked.append(QString::fromLatin1(request.method + ' ' + request.path));
    }
    QVERIFY2(asked.contains(QStringLiteral("HEAD ") + package), qPrintable(asked.join(QLatin1Char(','))));
    QVERIFY(asked.contains(QStringLiteral("GET /files/setup.exe")));
}

// Creates a QCoreApplication rather than a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestQuarvManifest)
#include "tst_quarvmanifest.moc"
