#include "backend/installerbackend.h"
#include "backend/runelevated.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"

#include <QtTest>

#include <vector>

namespace {

// The macro must expand to a string literal, as QStringLiteral takes nothing else.
const QString probe = QStringLiteral(ELEVATION_PROBE);

// The command line this test program pretends to have been started with, as
// an installer started by the user would have it.
const QStringList ownArguments { QStringLiteral("-force"), QStringLiteral("a b\"c") };

QJsonObject readJson(const QString &path)
{
    // A file that is missing, unreadable or only half written gives an empty object, so callers
    // can poll with isEmpty() until the report is complete.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Where the elevated copy of this program reports the arguments it got.
QString restartReport()
{
    // The test and the elevated copy both build this path from the environment, so it need not be
    // passed as an argument, where it would show up in the reported list.
    return qEnvironmentVariable("QUARV_SIM_DIR") + QStringLiteral("/restarted.json");
}

} // namespace

class TestRunElevated : public QObject
{
    Q_OBJECT

private slots:
    void joining_data();
    void joining();
    void argumentsArriveAsGiven();
    void startAndWait();
    void startWithoutWaiting();
    void waitTimesOut();
    void refused();
    void tooLong_data();
    void tooLong();
    void restart_data();
    void restart();
};

void TestRunElevated::joining_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("joined");

    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("path with a blank")
            << QStringList { QStringLiteral("C:\\Program Files\\Quarv\\installer.exe"),
                             QStringLiteral("-force") }
            << QStringLiteral("\"C:\\Program Files\\Quarv\\installer.exe\" -force");
    QTest::newRow("blank and quote") << QStringList { QStringLiteral("say \"hi\" now") }
                                     << QStringLiteral("\"say \\\"hi\\\" now\"");
    // Unquoted, the started copy would read "uninstall".
    QTest::newRow("quote without blank")
            << QStringList { QStringLiteral("un\"install"), QStringLiteral("c") }
            << QStringLiteral("\"un\\\"install\" c");
    QTest::newRow("empty") << QStringList { QString(), QStringLiteral("-force") }
                           << QStringLiteral("\"\" -force");
    QTest::newRow("backslashes before a quote and at the end")
            << QStringList { QStringLiteral("a\\\"b"), QStringLiteral("C:\\My Folder\\") }
            << QStringLiteral("\"a\\\\\\\"b\" \"C:\\My Folder\\\\\"");
    QTest::newRow("backslashes elsewhere stay")
            << QStringList { QStringLiteral("C:\\Quarv\\x.exe") }
            << QStringLiteral("C:\\Quarv\\x.exe");
}

void TestRunElevated::joining()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, joined);
    QCOMPARE(::joinArguments(arguments), joined);
}

// The started program reads the arguments that were given, as the
// platform's own parsing of its command line splits them.
void TestRunElevated::argumentsArriveAsGiven()
{
    SimMachine sim;
    TestHost host;
    const QString output = sim.filePath(QStringLiteral("probe.json"));
    const QStringList given { QStringLiteral("un\"install"),
                              QString(),
                              QStringLiteral("two words"),
                              QStringLiteral("a\\\"b"),
                              QStringLiteral("tab\there"),
                              QStringLiteral("C:\\My Folder\\"),
                              QStringLiteral("\\\\server\\share"),
                              QStringLiteral("\"quoted\""),
                              QStringLiteral("x\\\\") };

    QVERIFY(runElevated(&host, probe, 30,
                        QStringList { output, QStringLiteral("0"), QStringLiteral("0") } + given));
    QStringList received;
    for (const QJsonValue &argument : readJson(output).value(QStringLiteral("arguments")).toArray())
        received.append(argument.toString());
    QCOMPARE(received.mid(received.size() - given.size()), given);
}

void TestRunElevated::startAndWait()
{
    SimMachine sim;
    TestHost host;
    const QString output = sim.filePath(QStringLiteral("probe.json"));

    const ElevatedRun run = runElevatedAndWait(
            &host, probe, 30,
            { output, QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("two words") });
    QCOMPARE(int(run.outcome), int(ElevatedRun::Outcome::Ended));
    QCOMPARE(run.exitCode, std::optional<quint32>(7));
    // It has ended: its report is there.
    const QJsonObject report = readJson(output);
    QCOMPARE(report.value(QStringLiteral("elevationType")).toInt(), 2);
    QCOMPARE(report.value(QStringLiteral("arguments")).toArray().last().toString(),
             QStringLiteral("two words"));
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("wait")).toBool(), true);
    QCOMPARE(lastSimEvent(QStringLiteral("wait")).value(QStringLiteral("milliseconds")).toInt(),
             30000);
    QVERIFY(host.deliveredLines().isEmpty());
}

void TestRunElevated::startWithoutWaiting()
{
    SimMachine sim;
    TestHost host;
    const QString output = sim.filePath(QStringLiteral("probe.json"));

    // A timeout of 0 means not waiting: success then only says that the probe was started.
    QVERIFY(runElevated(&host, probe, 0, { output }));
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("wait")).toBool(), false);
    QVERIFY(lastSimEvent(QStringLiteral("wait")).isEmpty());
    // The probe may still be running, so its report is polled for. This also keeps the machine
    // folder in place until the probe has written to it.
    QTRY_VERIFY(!readJson(output).isEmpty());
}

void TestRunElevated::waitTimesOut()
{
    SimMachine sim;
    TestHost host;
    const QString output = sim.filePath(QStringLiteral("probe.json"));

    // The argument 3000 makes the probe outlast the one second allowed. The call then fails
    // although the program was started, and the program is left running, as its later report
    // proves.
    QVERIFY(!runElevated(&host, probe, 1, { output, QStringLiteral("3000") }));
    QCOMPARE(lastSimEvent(QStringLiteral("wait")).value(QStringLiteral("result")).toString(),
             QStringLiteral("WAIT_TIMEOUT"));
    // The probe goes on and reads its machine; it ends before the machine
    // folder is removed, or it would leave that folder behind.
    QTRY_VERIFY_WITH_TIMEOUT(!readJson(output).isEmpty(), 20000);
}

void TestRunElevated::refused()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"elevationPrompt": "refuse"})" } });
    QVERIFY(sim.isSeeded());
    TestHost host;

    QVERIFY(!runElevated(&host, probe, 30, { sim.filePath(QStringLiteral("probe.json")) }));
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("outcome")).toString(),
             QStringLiteral("refused"));
    // A program that does not exist fails in the same way as a refused prompt: the caller just
    // gets false.
    QVERIFY(!runElevated(&host, sim.filePath(QStringLiteral("missing.exe")), 30, {}));
}

void TestRunElevated::tooLong_data()
{
    QTest::addColumn<bool>("longProgram");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("runs");

    // The limit applies to program and arguments separately. With the terminating zero, 259 units
    // fill a buffer of 260, and 260 no longer fit.
    QTest::newRow("program of 260") << true << 260 << false;
    QTest::newRow("arguments of 259") << false << 259 << true;
    QTest::newRow("arguments of 260") << false << 260 << false;
}

void TestRunElevated::tooLong()
{
    QFETCH(bool, longProgram);
    QFETCH(int, length);
    QFETCH(bool, runs);
    SimMachine sim;
    TestHost host;
    const QString output = sim.filePath(QStringLiteral("probe.json"));
    // The shell's buffers hold MAX_PATH units with the terminating zero.
    QString program = probe;
    QStringList arguments { output };
    if (longProgram) {
        // The slash counts as one unit, so 259 letters bring the path to 260. No such file is
        // needed, because the call has to fail before anything is started.
        program = QLatin1Char('/') + QString(length - 1, QLatin1Char('p'));
    } else {
        arguments.append(QStringLiteral("0"));
        arguments.append(QStringLiteral("0"));
        // The filler makes up the rest of the length, less one for the blank that joins it. If the
        // line so far has 60 units and 259 are wanted, 259 - 60 - 1 = 198 letters are added.
        arguments.append(QString(length - joinArguments(arguments).size() - 1, QLatin1Char('a')));
        // Guards the calculation above: with a very long machine folder the filler could not bring
        // the line to the exact length, and the row would test something else.
        QCOMPARE(joinArguments(arguments).size(), length);
    }

    QCOMPARE(runElevated(&host, program, 30, arguments), runs);
    // In the rejected rows there is no runas event at all, so the length is checked before the
    // shell is asked.
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).isEmpty(), !runs);
    if (runs) {
        QCOMPARE(readJson(output).value(QStringLiteral("arguments")).toArray().last().toString(),
                 arguments.last());
        return;
    }
    // The message quotes the arguments as the joined line, the form whose length is measured, not
    // as separate items.
    const QString line = longProgram
            ? QStringLiteral("Program path '%1' is too long to run elevated").arg(program)
            : QStringLiteral("Arguments '%1' are too long to run '%2' elevated")
                      .arg(joinArguments(arguments), program);
    QCOMPARE(host.deliveredLines(), QStringList { line });
}

void TestRunElevated::restart_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<bool>("oldInstallation");
    QTest::addColumn<bool>("chosen"); // by the user, at the core's question
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<int>("result");

    const int ended = InstallerBackend::ElevatedCopyEnded;
    const int notStarted = InstallerBackend::ElevatedCopyNotStarted;
    QTest::newRow("no condition holds")
            << QByteArray("{}") << false << false << false << false << ended;
    QTest::newRow("elevated already: removes itself")
            << QByteArray(R"({"elevationType": 2})") << true << true << false << false << ended;
    QTest::newRow("a condition holds, accepted")
            << QByteArray("{}") << true << false << false << true << ended;
    QTest::newRow("chosen, no condition of the manifest")
            << QByteArray("{}") << false << true << false << true << ended;
    // The engine learns that no copy ran, so it can keep the window open
    // and let the user try again.
    QTest::newRow("refused") << QByteArray(R"({"elevationPrompt": "refuse"})") << true << false
                             << false << true << notStarted;
    // Nobody would answer the prompt: it is never shown.
    QTest::newRow("silent") << QByteArray("{}") << true << false << true << true << notStarted;
    QTest::newRow("silent, elevated already")
            << QByteArray(R"({"elevationType": 2})") << true << false << true << false << ended;
}

void TestRunElevated::restart()
{
    QFETCH(QByteArray, machine);
    QFETCH(bool, oldInstallation);
    QFETCH(bool, chosen);
    QFETCH(bool, silent);
    QFETCH(bool, needed);
    QFETCH(int, result);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    TestHost host;
    host.setSilent(silent);
    InstallerBackend backend(&host);
    const QString programs = sim.filePath(QStringLiteral("programs"));
    QVERIFY(QDir().mkpath(programs + QStringLiteral("/Other")));
    if (oldInstallation)
        QVERIFY(QDir().mkpath(programs + QStringLiteral("/Quarv Old")));
    const QList<Model::ElevationCondition> conditions { Model::ElevationCondition(
            Model::Instructions(),
            { { QStringLiteral("file_pattern"), programs + QStringLiteral("/Quarv*") } }) };
    QVERIFY(conditions.first().hasLocations());

    QCOMPARE(
            backend.needsRemovalWithRights(conditions,
                                           chosen ? InstallerBackend::RemovalWithRights::Chosen
                                                  : InstallerBackend::RemovalWithRights::NotChosen),
            needed);
    if (!needed)
        return;
    QCOMPARE(int(backend.removeWithRights()), result);
    const QJsonObject runas = lastSimEvent(QStringLiteral("runas"));
    if (silent) {
        QVERIFY(runas.isEmpty());
        return;
    }
    // This program again, with the one argument that makes it remove the
    // old software and nothing of its own command line, waited for.
    QCOMPARE(runas.value(QStringLiteral("program")).toString(),
             QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    QCOMPARE(runas.value(QStringLiteral("parameters")).toString(),
             QStringLiteral("-elevated-removal"));
    QCOMPARE(runas.value(QStringLiteral("wait")).toBool(), true);
    if (result == InstallerBackend::ElevatedCopyEnded) {
        // It had ended by the time the call returned.
        QCOMPARE(readJson(restartReport())
                         .value(QStringLiteral("arguments"))
                         .toVariant()
                         .toStringList(),
                 QStringList { QStringLiteral("-elevated-removal") });
        QVERIFY2(host.deliveredLines().contains(
                         QStringLiteral("The copy with admin privileges ended with exit code 0")),
                 qPrintable(host.deliveredLines().join(QLatin1Char('\n'))));
    }
}

int main(int argc, char *argv[])
{
    // The elevated copy that the restart test starts: report what it was
    // given and end.
    if (qEnvironmentVariableIsSet("QUARV_SIM_ELEVATED")) {
        // This branch has to come before the tests: a copy that went on would run the whole suite
        // again and start further copies.
        QCoreApplication app(argc, argv);
        // QSaveFile puts the file in place only on commit, so once the restart test sees that it
        // exists, its content is complete.
        QSaveFile report(restartReport());
        if (!report.open(QIODevice::WriteOnly))
            return 1;
        report.write(QJsonDocument(
                             QJsonObject { { QStringLiteral("arguments"),
                                             QJsonArray::fromStringList(app.arguments().mid(1)) } })
                             .toJson());
        return report.commit() ? 0 : 1;
    }

    // The real program path stays first. This vector owns the bytes that programArguments points
    // into, so it must be filled before the pointers are taken and must not change afterwards.
    std::vector<QByteArray> texts { argv[0] };
    for (const QString &argument : ownArguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> programArguments;
    for (QByteArray &text : texts)
        programArguments.push_back(text.data());
    // QCoreApplication takes the count by reference and keeps using it and the array, so both have
    // to outlive the application object.
    int programArgumentCount = int(programArguments.size());
    QCoreApplication app(programArgumentCount, programArguments.data());
    TestRunElevated test;
    // The test framework gets the real arguments, so its own options still work, while the code
    // under test sees the made-up ones through QCoreApplication.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runelevated.moc"
