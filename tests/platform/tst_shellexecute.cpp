#include "platform/processes.h"
#include "platform/shellexecute.h"
#include "platform/sim/shellexecutecommandline.h"
#include "tests/support/simmachine.h"
#include "tests/support/testtime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace platform;

namespace {

// Value 2 of the Windows TOKEN_ELEVATION_TYPE enumeration; the probe's report gives the type as a
// plain number, so the tests compare integers.
constexpr DWORD TokenElevationTypeFull = 2;

// Starts a program with "runas" as the installer does, keeping the
// process handle when asked to.
struct RunAs
{
    // The call happens during construction, so the members hold its final outcome as soon as the
    // object exists.
    RunAs(const QString &program, const QString &parameters, bool keepHandle,
          const QString &verb = QStringLiteral("runas"), const QString &directory = QString())
        : verb(verb.toStdU16String())
        , file(program.toStdU16String())
        , parameters(parameters.toStdU16String())
        , directory(directory.toStdU16String())
    {
        // Windows structures of this kind carry their own size, which has to be set before the
        // call.
        info.cbSize = sizeof info;
        // Without SEE_MASK_NOCLOSEPROCESS the call hands back no process, and hProcess stays null.
        info.fMask = keepHandle ? SEE_MASK_NOCLOSEPROCESS : SEE_MASK_DEFAULT;
        // The this-> matters: the bare names are the constructor's QString parameters, while the
        // API needs the UTF-16 copies held by the object.
        info.lpVerb = this->verb.c_str();
        info.lpFile = file.c_str();
        // Empty text is passed as a null pointer, meaning no parameters; the folder below is
        // treated the same way.
        info.lpParameters = this->parameters.empty() ? nullptr : this->parameters.c_str();
        info.lpDirectory = this->directory.empty() ? nullptr : this->directory.c_str();
        info.nShow = SW_SHOW;
        result = ShellExecuteExW(&info);
        // Read straight after the call, before other work can replace the thread's last error.
        // After a success that value means nothing, so ERROR_SUCCESS is stored instead.
        error = result ? ERROR_SUCCESS : GetLastError();
        // From here process owns the handle and closes it. The raw value stays in info.hProcess
        // for comparison and must not be closed as well.
        process.reset(info.hProcess);
    }

    // Members rather than constructor locals, because info keeps raw pointers into these strings.
    std::u16string verb, file, parameters, directory;
    SHELLEXECUTEINFOW info {};
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    UniqueHandle process;
};

// A file that is missing or does not parse yet gives an empty object, so callers can poll with
// this until the report is complete.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class tst_ShellExecute : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptedStartsElevatedProcess();
    void elevationPrompt_data();
    void elevationPrompt();
    void waitTimesOutWhileProcessRuns();
    void driveFormProgramStarts();
    void relativeMachineFolderIsKept();
    void startWithoutHandle();
    void processOutlivesItsStarter();
    void openedProgramOfTheMachineIsWaitedForById();
    void failures_data();
    void failures();
    void closedHandle();
    void splitCommandLine_data();
    void splitCommandLine();

private:
    QString outputPath(const QString &name) const { return m_dir.filePath(name); }
    // The probe as a program of the machine, in drive form; empty when it
    // cannot be copied there.
    QString copyProbeInto(const SimMachine &machine) const
    {
        const bool copied = QDir().mkpath(machine.filePath(QStringLiteral("drives/C/Tools")))
                && QFile::copy(m_probe,
                               machine.filePath(QStringLiteral("drives/C/Tools/probe.exe")));
        return copied ? QStringLiteral("C:\\Tools\\probe.exe") : QString();
    }

    // Shared by the whole run, so every report needs a file name of its own; a leftover report
    // would spoil the checks that a file does not exist yet.
    QTemporaryDir m_dir;
    const QString m_probe = QStringLiteral(ELEVATION_PROBE);
};

void tst_ShellExecute::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The variable makes the caller count as elevated already, which skips the prompt. If it were
    // set from outside, the refused start in elevationPrompt would succeed.
    QVERIFY(qEnvironmentVariableIsEmpty("QUARV_SIM_ELEVATED"));
    // An empty file that exists but lacks execute permission, used by the "a file that cannot run"
    // row of failures. It has to be made here, before that row starts it.
    QFile notExecutable(outputPath(QStringLiteral("setup.exe")));
    QVERIFY(notExecutable.open(QIODevice::WriteOnly));
    QVERIFY(notExecutable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void tst_ShellExecute::acceptedStartsElevatedProcess()
{
    const QString output = outputPath(QStringLiteral("accepted.json"));
    // The probe takes the report path, a delay in milliseconds and an exit code; here it ends at
    // once with 7. The last two arguments test quoting: "say \"hi\"" has to arrive as say "hi".
    const QString parameters
            = QStringLiteral("\"%1\" 0 7 \"two words\" \"say \\\"hi\\\"\"").arg(output);
    RunAs run(QDir::toNativeSeparators(m_probe), parameters, true, QStringLiteral("runas"),
              QDir::toNativeSeparators(m_dir.path()));
    QVERIFY(run.result);
    QVERIFY(run.process);
    // ShellExecuteExW reports success through hInstApp as a value above 32; values up to 32 are
    // error codes.
    QVERIFY(quintptr(run.info.hInstApp) > 32);

    // Waiting comes first: before the process ends, the report may be incomplete and the exit code
    // would read as STILL_ACTIVE.
    QCOMPARE(WaitForSingleObject(run.process.get(), 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    QVERIFY(GetExitCodeProcess(run.process.get(), &exitCode));
    QCOMPARE(exitCode, DWORD(7));

    const QJsonObject report = readJson(output);
    QCOMPARE(report.value(QStringLiteral("elevationType")).toInt(), int(TokenElevationTypeFull));
    QCOMPARE(report.value(QStringLiteral("directory")).toString(), m_dir.path());
    QCOMPARE(report.value(QStringLiteral("arguments")).toArray(),
             QJsonArray({ output, QStringLiteral("0"), QStringLiteral("7"),
                          QStringLiteral("two words"), QStringLiteral("say \"hi\"") }));

    // The log keeps the program and the parameter text as the caller passed them, with quotes and
    // backslashes not yet interpreted.
    const QJsonObject started = lastSimEvent(QStringLiteral("runas"));
    QCOMPARE(started.value(QStringLiteral("program")).toString(),
             QDir::toNativeSeparators(m_probe));
    QCOMPARE(started.value(QStringLiteral("parameters")).toString(), parameters);
    QCOMPARE(started.value(QStringLiteral("wait")).toBool(), true);
    QCOMPARE(started.value(QStringLiteral("outcome")).toString(), QStringLiteral("started"));
    const QJsonObject waited = lastSimEvent(QStringLiteral("wait"));
    QCOMPARE(waited.value(QStringLiteral("milliseconds")).toInt(), 10000);
    QCOMPARE(waited.value(QStringLiteral("result")).toString(), QStringLiteral("WAIT_OBJECT_0"));
}

void tst_ShellExecute::elevationPrompt_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<bool>("alreadyElevated");
    QTest::addColumn<bool>("started");

    // A machine file without an elevationPrompt entry behaves like one that says "accept".
    QTest::newRow("fresh machine accepts") << QByteArray("{}") << false << true;
    QTest::newRow("accept") << QByteArray(R"({"elevationPrompt": "accept"})") << false << true;
    QTest::newRow("refuse") << QByteArray(R"({"elevationPrompt": "refuse"})") << false << false;
    // An elevated caller is not asked again, so the refusal in the machine file has no effect and
    // the start succeeds.
    QTest::newRow("refuse, but elevated already: no prompt")
            << QByteArray(R"({"elevationPrompt": "refuse"})") << true << true;
}

void tst_ShellExecute::elevationPrompt()
{
    QFETCH(QByteArray, machine);
    QFETCH(bool, alreadyElevated);
    QFETCH(bool, started);

    const SimMachine override({ { QStringLiteral("machine.json"), machine } });
    if (alreadyElevated)
        qputenv("QUARV_SIM_ELEVATED", "1");
    // Named after the row, so that the refused row cannot find a report left by an accepted one.
    const QString output
            = outputPath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".json"));
    RunAs run(m_probe, QStringLiteral("\"%1\"").arg(output), true);
    // Cleared before the first check, since a failing QCOMPARE leaves the function at once and the
    // variable would stay set for the tests that follow.
    qunsetenv("QUARV_SIM_ELEVATED");

    QCOMPARE(bool(run.result), started);
    QCOMPARE(bool(run.process), started);
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("outcome")).toString(),
             started ? QStringLiteral("started") : QStringLiteral("refused"));
    if (!started) {
        QCOMPARE(run.error, ERROR_CANCELLED);
        // A started probe writes its report on its own time, so a moment has to pass before the
        // missing file proves that nothing ran.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(output));
        return;
    }
    QCOMPARE(WaitForSingleObject(run.process.get(), 10000), WAIT_OBJECT_0);
    QCOMPARE(readJson(output).value(QStringLiteral("elevationType")).toInt(),
             int(TokenElevationTypeFull));
}

void tst_ShellExecute::waitTimesOutWhileProcessRuns()
{
    const QString output = outputPath(QStringLiteral("sleeper.json"));
    // The probe stays alive for 1500 ms and then ends with exit code 3.
    RunAs run(m_probe, QStringLiteral("\"%1\" 1500 3").arg(output), true);
    QVERIFY(run.result);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(WaitForSingleObject(run.process.get(), 300), WAIT_TIMEOUT);
    // The lower bound shows that the wait used its full 300 ms, the upper one that it did not last
    // until the probe's end at 1500 ms.
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY(timer.elapsed() < 1500);
    DWORD exitCode = 0;
    QVERIFY(GetExitCodeProcess(run.process.get(), &exitCode));
    // Asking a running process for its exit code succeeds and gives STILL_ACTIVE, so success alone
    // does not mean that it has ended.
    QCOMPARE(exitCode, STILL_ACTIVE);
    QCOMPARE(lastSimEvent(QStringLiteral("wait")).value(QStringLiteral("result")).toString(),
             QStringLiteral("WAIT_TIMEOUT"));

    QCOMPARE(WaitForSingleObject(run.process.get(), INFINITE), WAIT_OBJECT_0);
    // The timer was started a little after the probe, so the bound lies 100 ms below the probe's
    // delay of 1500 ms.
    QVERIFY(timer.elapsed() >= 1400);
    QVERIFY(GetExitCodeProcess(run.process.get(), &exitCode));
    QCOMPARE(exitCode, DWORD(3));
    // An ended process stays signalled.
    QCOMPARE(WaitForSingleObject(run.process.get(), 0), WAIT_OBJECT_0);
}

// A program named in drive form runs from the machine folder; the log names
// it as the caller did, in the start and in the wait alike.
void tst_ShellExecute::driveFormProgramStarts()
{
    const SimMachine machine;
    const QString program = copyProbeInto(machine);
    QVERIFY(!program.isEmpty());
    const QString output = outputPath(QStringLiteral("driveform.json"));
    RunAs run(program, QStringLiteral("\"%1\"").arg(output), true);
    QVERIFY(run.result);
    QCOMPARE(WaitForSingleObject(run.process.get(), 10000), WAIT_OBJECT_0);

    QCOMPARE(readJson(output).value(QStringLiteral("elevationType")).toInt(),
             int(TokenElevationTypeFull));
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("program")).toString(),
             program);
    QCOMPARE(lastSimEvent(QStringLiteral("wait")).value(QStringLiteral("program")).toString(),
             program);
}

// "open" starts a program with the caller's token; a program of the machine
// (its file in the machine folder) is one of the machine's processes, whose
// id opens a handle that is signalled when it ends. Processes whose program
// lies elsewhere are not the machine's.
void tst_ShellExecute::openedProgramOfTheMachineIsWaitedForById()
{
    const SimMachine machine;
    const QString program = copyProbeInto(machine);
    QVERIFY(!program.isEmpty());
    const QString output = outputPath(QStringLiteral("opened.json"));
    RunAs quick(program, QStringLiteral("\"%1\"").arg(output), true, QStringLiteral("open"));
    QVERIFY(quick.result);
    QCOMPARE(WaitForSingleObject(quick.process.get(), 10000), WAIT_OBJECT_0);
    QCOMPARE(readJson(output).value(QStringLiteral("elevationType")).toInt(), 3);
    QCOMPARE(lastSimEvent(QStringLiteral("open")).value(QStringLiteral("outcome")).toString(),
             QStringLiteral("started"));

    RunAs sleeper(program, QStringLiteral("\"%1\" 600000").arg(output), false,
                  QStringLiteral("open"));
    QVERIFY(sleeper.result);
    const qint64 pid = lastSimEvent(QStringLiteral("open"))
                               .value(QStringLiteral("pid"))
                               .toVariant()
                               .toLongLong();
    QVERIFY(pid > 0);
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid)));
    QVERIFY(process);
    QCOMPARE(WaitForSingleObject(process.get(), 0), WAIT_TIMEOUT);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QCOMPARE(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
    QCOMPARE(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);

    SetLastError(ERROR_SUCCESS);
    QVERIFY(!OpenProcess(SYNCHRONIZE, FALSE, DWORD(QCoreApplication::applicationPid())));
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A machine folder named relative to the working folder is still the same
// folder for a program that starts in another one.
void tst_ShellExecute::relativeMachineFolderIsKept()
{
    const SimMachine machine;
    // The canonical path is absolute and free of symbolic links, so it stays valid when the
    // working folder changes and can be compared as text with the probe's report.
    const QString folder = QDir(machine.filePath(QString())).canonicalPath();
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(folder).path()));
    // With the working folder set to the parent, the last path component alone names the machine
    // folder: for /tmp/abc the working folder is /tmp and the variable holds abc.
    qputenv("QUARV_SIM_DIR", QFileInfo(folder).fileName().toUtf8());
    const QString output = outputPath(QStringLiteral("relative.json"));
    // The probe starts in m_dir, where the relative name would lead to a different place unless it
    // is resolved before the start.
    RunAs run(m_probe, QStringLiteral("\"%1\"").arg(output), true, QStringLiteral("runas"),
              m_dir.path());
    // The variable and the working folder are both put back before the start is checked, because a
    // failing check returns and would leave later tests with the changed state.
    qputenv("QUARV_SIM_DIR", folder.toUtf8());
    QVERIFY(QDir::setCurrent(workingFolder));
    QVERIFY(run.result);
    QCOMPARE(WaitForSingleObject(run.process.get(), 10000), WAIT_OBJECT_0);

    const QJsonObject report = readJson(output);
    QCOMPARE(report.value(QStringLiteral("directory")).toString(), m_dir.path());
    QCOMPARE(report.value(QStringLiteral("machineFolder")).toString(), folder);
}

void tst_ShellExecute::startWithoutHandle()
{
    const QString output = outputPath(QStringLiteral("nohandle.json"));
    RunAs run(m_probe, QStringLiteral("\"%1\"").arg(output), false);
    QVERIFY(run.result);
    QVERIFY(!run.info.hProcess);
    // There is no handle to wait on, so the report itself is polled; it counts as present once it
    // parses to a non-empty object.
    QTRY_VERIFY(!readJson(output).isEmpty());
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("wait")).toBool(), false);
}

void tst_ShellExecute::processOutlivesItsStarter()
{
    // The probe starts itself elevated and ends at once; the started copy
    // writes its report only later.
    const QString output = outputPath(QStringLiteral("outlives.json"));
    QElapsedTimer timer;
    timer.start();
    // QProcess::execute blocks until the starting probe has ended, and 0 is that probe's exit
    // code. The 1500 ms delay is for the copy it starts.
    QCOMPARE(QProcess::execute(m_probe,
                               { QStringLiteral("--start"), output, QStringLiteral("1500") }),
             0);
    QVERIFY(timer.elapsed() < 1500);
    QVERIFY(!QFile::exists(output));

    // A missing report yields 0 for the type, so polling goes on until the started copy has
    // written the real value, 2.
    QTRY_COMPARE(readJson(output).value(QStringLiteral("elevationType")).toInt(),
                 int(TokenElevationTypeFull));
}

void tst_ShellExecute::failures_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<DWORD>("error");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("missing program")
            << QStringLiteral("/nonexistent/setup.exe") << QStringLiteral("runas")
            << ERROR_FILE_NOT_FOUND << QStringLiteral("file not found");
    // The mixed case of "RunAs" is deliberate: verbs are matched without regard to case, so this
    // row has to fail on the file and not on the verb.
    QTest::newRow("missing program in drive form")
            << QStringLiteral("C:\\Program Files\\Nothing\\setup.exe") << QStringLiteral("RunAs")
            << ERROR_FILE_NOT_FOUND << QStringLiteral("file not found");
    // The path exists, but a folder is not a program and is reported like a missing file.
    QTest::newRow("a folder") << QDir::tempPath() << QStringLiteral("runas") << ERROR_FILE_NOT_FOUND
                              << QStringLiteral("file not found");
    QTest::newRow("a file that cannot run")
            << outputPath(QStringLiteral("setup.exe")) << QStringLiteral("runas")
            << ERROR_ACCESS_DENIED << QStringLiteral("failed");
    // The program is fine here and the verb is what fails. The outcome stays empty because
    // failures looks up "runas" events, which this verb does not concern.
    QTest::newRow("verb without association")
            << QStringLiteral(ELEVATION_PROBE) << QStringLiteral("print") << ERROR_NO_ASSOCIATION
            << QString();
}

void tst_ShellExecute::failures()
{
    QFETCH(QString, program);
    QFETCH(QString, verb);
    QFETCH(DWORD, error);
    QFETCH(QString, outcome);

    // glibc's posix_spawn learns of a failed exec through memory it shares
    // with the child (vfork), which valgrind turns into a fork: the program
    // then seems to start, and ends at once.
    if (error == ERROR_ACCESS_DENIED && underValgrind())
        QSKIP("valgrind does not pass a failed exec back to posix_spawn");
    RunAs run(program, QString(), true, verb);
    QVERIFY(!run.result);
    QCOMPARE(run.error, error);
    QVERIFY(!run.info.hProcess);
    QVERIFY(quintptr(run.info.hInstApp) <= 32);
    if (!outcome.isEmpty()) {
        const QJsonObject event = lastSimEvent(QStringLiteral("runas"));
        QCOMPARE(event.value(QStringLiteral("program")).toString(), program);
        QCOMPARE(event.value(QStringLiteral("outcome")).toString(), outcome);
    }
}

void tst_ShellExecute::closedHandle()
{
    RunAs run(m_probe, QStringLiteral("\"%1\"").arg(outputPath(QStringLiteral("closed.json"))),
              true);
    QVERIFY(run.result);
    // The probe writes its report into this test's folder: it must be done
    // before the folder goes with the test.
    QCOMPARE(WaitForSingleObject(run.process.get(), 10000), WAIT_OBJECT_0);
    const HANDLE handle = run.process.release();
    QVERIFY(CloseHandle(handle));

    QVERIFY(!CloseHandle(handle));
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    QCOMPARE(WaitForSingleObject(handle, 0), WAIT_FAILED);
    DWORD exitCode = 0;
    QVERIFY(!GetExitCodeProcess(handle, &exitCode));
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
}

void tst_ShellExecute::splitCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blanks and tabs")
            << QStringLiteral("  /x \t{A}  /qn ")
            << QStringList { QStringLiteral("/x"), QStringLiteral("{A}"), QStringLiteral("/qn") };
    QTest::newRow("quoted path and -force")
            << QStringLiteral("\"C:\\Program Files\\Quarv\\installer.exe\" -force")
            << QStringList { QStringLiteral("C:\\Program Files\\Quarv\\installer.exe"),
                             QStringLiteral("-force") };
    QTest::newRow("escaped quote")
            << QStringLiteral("\"a \\\"b\\\" c\"") << QStringList { QStringLiteral("a \"b\" c") };
    // Backslashes are special directly before a quote: a pair stands for one backslash, and the
    // quote keeps its role. So \\" gives one backslash and closes the argument.
    QTest::newRow("backslashes before a closing quote")
            << QStringLiteral("\"C:\\dir\\\\\" next")
            << QStringList { QStringLiteral("C:\\dir\\"), QStringLiteral("next") };
    // Three backslashes and a quote: the first two make one backslash, the third escapes the
    // quote, so a\\\"b becomes a\"b.
    QTest::newRow("odd backslashes before a quote")
            << QStringLiteral("a\\\\\\\"b") << QStringList { QStringLiteral("a\\\"b") };
    QTest::newRow("backslashes elsewhere are literal")
            << QStringLiteral("C:\\a\\\\b") << QStringList { QStringLiteral("C:\\a\\\\b") };
    // Inside quotes a doubled quote stands for one literal quote and does not end the quoted part,
    // so "a""b" is the single argument a"b.
    QTest::newRow("doubled quote inside quotes")
            << QStringLiteral("\"a\"\"b\" c")
            << QStringList { QStringLiteral("a\"b"), QStringLiteral("c") };
    // The quotes make an argument even with nothing between them; dropping it would shift the ones
    // that follow.
    QTest::newRow("empty quoted argument")
            << QStringLiteral("\"\" x") << QStringList { QString(), QStringLiteral("x") };
    // A quote in mid-word toggles quoting without starting a new argument, so the blank in ab"c
    // d"e is kept and the parts join.
    QTest::newRow("quotes join parts")
            << QStringLiteral("ab\"c d\"e") << QStringList { QStringLiteral("abc de") };
}

void tst_ShellExecute::splitCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QCOMPARE(sim::splitCommandLine(commandLine), arguments);
}

// Runs with a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ShellExecute)
#include "tst_shellexecute.moc"
