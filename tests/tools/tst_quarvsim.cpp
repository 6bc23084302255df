/*
 * Tests the simulator's command line, run as a separate process against machine folders that the
 * tests prepare. SimMachine sets up such a folder and makes it the current machine; quarvSim()
 * then runs a command on it, and infoJson() reads the state back as JSON. Each call starts a new
 * process, so what one command changes reaches the next through the machine folder alone.
 */
#include "tests/support/simmachine.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

namespace {

struct Run
{
    // -1 marks a program that did not start, crashed or ran past the time limit; errors() depends
    // on this being below zero.
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the real quarv-sim on the current machine (QUARV_SIM_DIR).
Run quarvSim(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUARV_SIM_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// Returns an empty object if the command fails or prints no JSON object. The warning puts the
// program's own message in the test log, since the comparisons that then fail would not show the
// cause.
QJsonObject infoJson()
{
    const Run run = quarvSim({ QStringLiteral("info"), QStringLiteral("--json") });
    if (run.exitCode != 0)
        qWarning("quarv-sim failed: %s", run.errors.constData());
    return QJsonDocument::fromJson(run.output).object();
}

// One program for the whole machine and one for the current user, in the order in which
// seededMachine() expects them back. Backslashes in a raw string are those of the .reg format:
// single in key paths, doubled in values, so "C:\\Users" there means C:\Users. The header follows
// the opening parenthesis directly because it has to be the first line.
const QByteArray seededRegistry = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}]
"DisplayName"="Quarv Classic"
"DisplayVersion"="0.9.4"
"Comments"="Old MSI edition"
"UninstallString"="MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quarv]
"DisplayName"="Quarv"
"DisplayVersion"="1.2.0"
"UninstallString"="C:\\Users\\User\\AppData\\Local\\Quarv\\installer.exe -uninstall"
)";

} // namespace

// Has no data members: each test builds the machine or folder it needs as a local object, so the
// tests do not depend on their order.
class TestQuarvSim : public QObject
{
    Q_OBJECT

private slots:
    void freshMachine();
    void seededMachine();
    void text();
    void registryImportAndExport();
    void errors_data();
    void errors();
    void machineFolderThatIsAFile();
    void longMachineFolder_data();
    void longMachineFolder();
};

void TestQuarvSim::freshMachine()
{
    SimMachine sim;
    const QJsonObject info = infoJson();
    QCOMPARE(info.value(QStringLiteral("nativeArchitecture")).toString(), QStringLiteral("x86_64"));
    QCOMPARE(info.value(QStringLiteral("nativeBitness")).toInt(), 64);
    QCOMPARE(info.value(QStringLiteral("systemVersion")).toString(), QStringLiteral("10.0.19045"));
    // Comparing JSON values also catches a missing field, which is undefined and not equal to
    // false; toBool() would let it pass. The empty arrays below are compared this way for the same
    // reason.
    QCOMPARE(info.value(QStringLiteral("elevated")), QJsonValue(false));
    QCOMPARE(info.value(QStringLiteral("programsFolder")).toString(),
             sim.filePath(QStringLiteral("drives/C/Program Files (x86)")));
    QCOMPARE(info.value(QStringLiteral("programsFolders")).toArray().size(), 2);
    QVERIFY(QFileInfo(info.value(QStringLiteral("startMenuPrograms")).toString()).isDir());
    QCOMPARE(info.value(QStringLiteral("installedSoftware")), QJsonValue(QJsonArray()));
    QCOMPARE(info.value(QStringLiteral("windows")), QJsonValue(QJsonArray()));
}

// Sets fields to values that differ from those in freshMachine() and follows them into the output
// of info: elevationType 2 comes out as elevated, and null for startMenuPrograms as an empty
// string.
void TestQuarvSim::seededMachine()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({
        "version": "10.0.22631",
        "isWow64Process2": {"nativeMachine": "arm64"},
        "elevationType": 2,
        "startMenuPrograms": null,
        "processes": [{"pid": 42, "imageFileName": "\\Device\\HarddiskVolume3\\Quarv\\quarv.exe"}],
        "windows": [{"handle": 7, "title": "", "pid": 42}, {"handle": 8, "title": "Quarv", "pid": 42}]
    })" },
                     { QStringLiteral("registry.reg"), seededRegistry } });
    QVERIFY(sim.isSeeded());

    const QJsonObject info = infoJson();
    QCOMPARE(info.value(QStringLiteral("nativeArchitecture")).toString(), QStringLiteral("arm64"));
    QCOMPARE(info.value(QStringLiteral("systemVersion")).toString(), QStringLiteral("10.0.22631"));
    QCOMPARE(info.value(QStringLiteral("elevated")), QJsonValue(true));
    QCOMPARE(info.value(QStringLiteral("startMenuPrograms")).toString(), QString());

    const QJsonArray programs = info.value(QStringLiteral("installedSoftware")).toArray();
    QCOMPARE(programs.size(), 2);
    // The whole object is compared, so an additional field would fail too. The parentheses around
    // the braces keep the preprocessor from splitting the macro's arguments at the commas inside.
    QCOMPARE(programs.at(0).toObject(),
             (QJsonObject {
                     { QStringLiteral("name"), QStringLiteral("Quarv Classic") },
                     { QStringLiteral("version"), QStringLiteral("0.9.4") },
                     { QStringLiteral("comments"), QStringLiteral("Old MSI edition") },
                     { QStringLiteral("uninstallString"),
                       QStringLiteral("MsiExec.exe /X{11111111-2222-3333-4444-555555555555}") } }));
    QCOMPARE(programs.at(1).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Quarv"));

    // The window with the empty title is left out. The other is joined to its process through pid
    // 42, whose image path \Device\HarddiskVolume3\Quarv\quarv.exe is reported with a drive letter
    // instead of the device.
    QCOMPARE(info.value(QStringLiteral("windows")).toArray(),
             (QJsonArray { QJsonObject { { QStringLiteral("title"), QStringLiteral("Quarv") },
                                         { QStringLiteral("processId"), 42 },
                                         { QStringLiteral("programPath"),
                                           QStringLiteral("C:\\Quarv\\quarv.exe") } } }));
}

void TestQuarvSim::text()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"version": null})" } });
    QVERIFY(sim.isSeeded());
    // --machine names the folder instead of the environment.
    const QString folder = sim.filePath(QString());
    // Emptied so that only --machine can lead to the folder. The value is put back before the
    // first QCOMPARE, which on failure would leave the function with the variable still empty.
    qputenv("QUARV_SIM_DIR", QByteArray());
    const Run run = quarvSim({ QStringLiteral("--machine"), folder, QStringLiteral("info") });
    qputenv("QUARV_SIM_DIR", folder.toUtf8());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains("System version:       -1.-1.-1\n"), run.output.constData());
}

void TestQuarvSim::registryImportAndExport()
{
    // The seed has a key below HKEY_LOCAL_MACHINE, where writing takes elevation on Windows, so
    // the machine is an elevated one.
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"elevationType": 2})" } });
    QVERIFY(sim.isSeeded());
    QTemporaryDir files;
    QFile seed(files.filePath(QStringLiteral("seed.reg")));
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write(seededRegistry);
    seed.close();

    QCOMPARE(
            quarvSim({ QStringLiteral("reg"), QStringLiteral("import"), seed.fileName() }).exitCode,
            0);
    QCOMPARE(infoJson().value(QStringLiteral("installedSoftware")).toArray().size(), 2);

    const QString exported = files.filePath(QStringLiteral("out.reg"));
    QCOMPARE(quarvSim({ QStringLiteral("reg"), QStringLiteral("export"), exported }).exitCode, 0);
    QFile out(exported);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    // The export is UTF-16, so the byte count is halved to get the number of code units.
    // fromUtf16() follows a byte order mark if there is one and otherwise assumes the host's
    // order.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                            bytes.size() / 2);
    QVERIFY(text.contains(QLatin1String("Windows Registry Editor Version 5.00")));
    QVERIFY(text.contains(QLatin1String("\"DisplayName\"=\"Quarv Classic\"")));
}

// An empty machineJson or registry means that the file is not written at all. The message is a
// piece of the text expected on stderr.
void TestQuarvSim::errors_data()
{
    QTest::addColumn<QByteArray>("machineJson");
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no command") << QByteArray() << QByteArray() << QStringList()
                                << QByteArray("usage:");
    QTest::newRow("unknown command")
            << QByteArray() << QByteArray() << QStringList { QStringLiteral("status") }
            << QByteArray("usage:");
    QTest::newRow("unknown option")
            << QByteArray() << QByteArray()
            << QStringList { QStringLiteral("info"), QStringLiteral("--xml") } << QByteArray("xml");
    QTest::newRow("unknown registry action")
            << QByteArray() << QByteArray()
            << QStringList { QStringLiteral("reg"), QStringLiteral("merge"), QStringLiteral("x") }
            << QByteArray("merge");
    QTest::newRow("import of a missing file")
            << QByteArray() << QByteArray()
            << QStringList { QStringLiteral("reg"), QStringLiteral("import"),
                             QStringLiteral("/nonexistent/seed.reg") }
            << QByteArray("/nonexistent/seed.reg");
    QTest::newRow("broken machine.json")
            << QByteArray("{\"version\": ") << QByteArray()
            << QStringList { QStringLiteral("info") } << QByteArray("machine.json");
    QTest::newRow("wrong type in machine.json")
            << QByteArray(R"({"isWow64Process2": {"present": 0}})") << QByteArray()
            << QStringList { QStringLiteral("info") }
            << QByteArray("machine.json: isWow64Process2.present must be true or false, not 0");
    // 65868 is 65536 + 332, so cutting it to 16 bits would quietly turn it into 332 instead of
    // reporting an error.
    QTest::newRow("machine number above 16 bits")
            << QByteArray(R"({"isWow64Process2": {"processMachine": 65868}})") << QByteArray()
            << QStringList { QStringLiteral("info") }
            << QByteArray("isWow64Process2.processMachine must be");
    // Builds a key path 20000 levels below HKEY_CURRENT_USER. It has to end in an ordinary error
    // and not in a crash, which quarvSim() would return as -1.
    QTest::newRow("registry.reg too deep")
            << QByteArray()
            << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER"
                    + QByteArray("\\k").repeated(20000) + "]\n"
            << QStringList { QStringLiteral("info") } << QByteArray("more than 512 levels deep");
    QTest::newRow("broken registry.reg")
            << QByteArray() << QByteArray("REGEDIT4\n") << QStringList { QStringLiteral("info") }
            << QByteArray("registry.reg does not parse");
}

void TestQuarvSim::errors()
{
    QFETCH(QByteArray, machineJson);
    QFETCH(QByteArray, registry);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QMap<QString, QByteArray> files;
    if (!machineJson.isEmpty())
        files.insert(QStringLiteral("machine.json"), machineJson);
    if (!registry.isEmpty())
        files.insert(QStringLiteral("registry.reg"), registry);
    SimMachine sim(files);
    QVERIFY(sim.isSeeded());

    const Run run = quarvSim(arguments);
    // Above zero and not merely other than zero: a crash or a timeout leaves -1 and must not pass
    // for a reported error.
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.errors.contains(message), run.errors.constData());
    QVERIFY(run.output.isEmpty());
}

// A machine folder that is a regular file is no empty fresh machine.
void TestQuarvSim::machineFolderThatIsAFile()
{
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("machine"));
    QFile regular(file);
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    const QByteArray message
            = QStringLiteral("the machine folder %1 is a file, not a folder").arg(file).toUtf8();
    // One command shows the machine and the other writes a file from it; both have to stop before
    // that work, which is why out.reg must not exist afterwards.
    for (const QStringList &arguments :
         { QStringList { QStringLiteral("info") },
           QStringList { QStringLiteral("reg"), QStringLiteral("export"),
                         files.filePath(QStringLiteral("out.reg")) } }) {
        const Run run = quarvSim(QStringList { QStringLiteral("--machine"), file } + arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(message), run.errors.constData());
        QVERIFY(run.output.isEmpty());
    }
    QVERIFY(!QFile::exists(files.filePath(QStringLiteral("out.reg"))));
}

// The two sides of the limit: 185 + 74 = 259 characters is the longest path that fits, as MAX_PATH
// is 260 and counts the terminating null, and 186 + 74 = 260 is one too many.
void TestQuarvSim::longMachineFolder_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    QTest::newRow("185 characters") << 185 << true;
    QTest::newRow("186 characters") << 186 << false;
}

// The Start menu folder lies 74 characters below the machine folder; past
// MAX_PATH it vanishes, and info warns about such a machine folder.
void TestQuarvSim::longMachineFolder()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    QTemporaryDir files;
    const QString base = files.path() + QLatin1Char('/');
    // Pads the path up to the wanted length: a base of 20 characters gets 165 more for 185. If the
    // base is already longer, the negative count adds nothing and the comparison of lengths fails.
    const QString folder = base + QString(length - base.size(), QLatin1Char('m'));
    QCOMPARE(folder.size(), length);

    const Run run = quarvSim({ QStringLiteral("--machine"), folder, QStringLiteral("info"),
                               QStringLiteral("--json") });
    // A machine folder whose path is too long earns a warning and not an error, so both rows
    // expect 0 and complete JSON on stdout.
    QCOMPARE(run.exitCode, 0);
    const QJsonObject info = QJsonDocument::fromJson(run.output).object();
    QCOMPARE(info.value(QStringLiteral("startMenuPrograms")).toString().isEmpty(), !fits);
    QCOMPARE(run.errors.contains("warning: the machine folder's path"), !fits);
}

QTEST_GUILESS_MAIN(TestQuarvSim)
#include "tst_quarvsim.moc"
