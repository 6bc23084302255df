#include "tests/e2e/endtoendfixture.h"
#include "tests/support/simmachine.h"
#include "tests/support/singleinstanceobjects.h"
#include "tests/support/testtime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTextCodec>

#include <algorithm>
#include <csignal>

const QString installRootPath = QStringLiteral("drives/C/Users/User/AppData/Local/Quarv");
const QString tempFolderPath
        = QStringLiteral("drives/C/Users/User/AppData/Local/Temp/Quarv-installer");
const QString linkFolderPath = QStringLiteral(
        "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quarv");
const QString programsFolderPath = QStringLiteral("drives/C/Program Files (x86)");
const QString desktopFolderPath = QStringLiteral("drives/C/Users/User/Desktop");
const QString downloadsFolderPath = QStringLiteral("drives/C/Users/User/Downloads");

namespace {

// The constructor writes this byte for byte, with the % placeholders unexpanded, so that the
// manifest exists before anything is published or edited.
const QByteArray manifestSkeleton = R"({
    "exe_base_name": "Quarv",
    "app_name": "Quarv",
    "auto_start": "%PATH_APP%/%APP_EXE_NAME%",
    "folders": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%", "uninstall_remove": true } ],
    "shortcuts": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%/Quarv",
                     "target": "%PATH_APP%/%APP_EXE_NAME%" } ]
})";

// A process that has ended, or only waits to be reaped by whoever adopted it.
bool processGone(qint64 pid)
{
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or parentheses, so the search is for the last ')'. In "71 (a) b) Z 1" it is followed
    // by a space and then Z, two places on. A process that no longer exists has no stat file and
    // reads as empty.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int state = stat.lastIndexOf(')') + 2;
    return stat.isEmpty() || state >= stat.size() || stat.at(state) == 'Z';
}

} // namespace

// Creates missing parent folders and replaces existing content. A write that takes fewer bytes
// than given counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size();
}

// A file that is missing or can't be opened gives the same empty result as an empty file, which
// lets callers poll for files not yet created.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString InstallerRun::shownError() const
{
    // The dot doesn't match a line break, so the match stays within the first line that fits:
    // "Error shown: Disk full (recoverable" gives "Disk full". Without a match the result is an
    // empty string.
    const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("Error shown: (.*) \\(recoverable")).match(log);
    return match.captured(1);
}

// Each line is "<long date and time>: <text>", and the time holds no ": ".
QString InstallerRun::lastLogLine() const
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return QString();
    const QString &line = lines.last();
    const int separator = line.indexOf(QLatin1String(": "));
    return separator < 0 ? line : line.mid(separator + 2);
}

InstallerProcess::InstallerProcess(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const QString &logPath)
    : m_logPath(logPath)
{
    // Environment and redirections have to be set before start(), which takes them over. Append
    // mode keeps what is already in the log file. A program that can't be started isn't reported
    // here; finish() finds that out.
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(logPath, QIODevice::Append);
    m_process.start(program, arguments);
}

InstallerProcess::~InstallerProcess()
{
    // Only this process is killed here; copies it started with "runas" are left to the fixture's
    // destructor.
    if (isRunning())
        stop();
}

QString InstallerProcess::log() const
{
    return QString::fromUtf8(readFile(m_logPath));
}

bool InstallerProcess::waitForLog(const QString &text, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (!log().contains(text)) {
        if (clock.elapsed() > testTime(timeoutMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

InstallerRun InstallerProcess::finish(const QString &killAt)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < testTime(60000)) {
        // Waiting with the event loop running, so that servers inside the
        // test process (a proxy) go on answering the installer.
        if (QTest::qWaitFor([this] { return !isRunning(); }, 50))
            break;
        const QString text = log();
        if (!killAt.isEmpty() && text.contains(killAt))
            return stop();
        // Another half second shows whether anything goes on after it.
        if (text.contains(QLatin1String("Error shown: "))
            && !QTest::qWaitFor([this] { return !isRunning(); }, 500))
            return stop();
    }
    if (isRunning())
        return stop();
    return endedRun();
}

InstallerRun InstallerProcess::waitForEnd(int timeoutMs)
{
    // With the event loop running, as in finish().
    if (!QTest::qWaitFor([this] { return !isRunning(); }, testTime(timeoutMs)))
        return stop();
    return endedRun();
}

InstallerRun InstallerProcess::endedRun() const
{
    InstallerRun run;
    run.ended = m_process.error() != QProcess::FailedToStart
            && m_process.exitStatus() == QProcess::NormalExit;
    run.exitCode = m_process.exitCode();
    run.log = log();
    return run;
}

InstallerRun InstallerProcess::stop()
{
    // Waiting after the kill reaps the process and lets its last output reach the log before it is
    // read. The returned run keeps its defaults, ended false and exit code -1, which is how
    // callers recognise a stopped run.
    m_process.kill();
    m_process.waitForFinished();
    InstallerRun run;
    run.log = log();
    return run;
}

EndToEndFixture::EndToEndFixture()
{
    // Without a temporary folder nothing is written; tests can find that out through isValid().
    if (m_scratch.isValid()) {
        QDir().mkpath(machinePath());
        writeFile(manifestPath(), manifestSkeleton);
    }
}

EndToEndFixture::~EndToEndFixture()
{
    // A copy that stayed (a window left open after a failed test) is ended
    // before its machine folder goes.
    const QList<qint64> copies = elevatedCopies() + startedPrograms(QStringLiteral("open"));
    for (const qint64 pid : copies) {
        if (!processGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    stopServer();
    // The installers killed or left running on this machine leave their
    // single-instance objects behind, once they are gone.
    if (QTest::qWaitFor([&copies] {
            return std::all_of(copies.cbegin(), copies.cend(), processGone);
        }))
        removeSingleInstanceObjects(QStringLiteral("Quarv Installer"), machinePath());
}

QString EndToEndFixture::machinePath(const QString &relative) const
{
    return m_scratch.filePath(QStringLiteral("machine/") + relative);
}

QString EndToEndFixture::manifestPath() const
{
    return m_scratch.filePath(QStringLiteral("published/setup/package.json"));
}

QString EndToEndFixture::packagePath(const QString &version) const
{
    return m_scratch.filePath(QStringLiteral("published/setup/quarv-%1-x86.zip").arg(version));
}

bool EndToEndFixture::startServer(const QStringList &options)
{
    m_server.reset(new QProcess);
    m_server->setStandardErrorFile(m_scratch.filePath(QStringLiteral("server.log")),
                                   QIODevice::Append);
    m_server->start(QStringLiteral(QUARV_DEVSERVER_BINARY),
                    options
                            + QStringList { QStringLiteral("--reports"),
                                            m_scratch.filePath(QStringLiteral("reports.jsonl")),
                                            m_scratch.filePath(QStringLiteral("published")) });
    const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='([^']*)'$"));
    for (;;) {
        if (!m_server->canReadLine() && !m_server->waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(m_server->readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            break;
        const QRegularExpressionMatch match = exportLine.match(line);
        if (match.hasMatch())
            m_settings.insert(match.captured(1), match.captured(2));
    }
    return m_settings.size() == 3;
}

QString EndToEndFixture::serverLog() const
{
    return QString::fromUtf8(readFile(m_scratch.filePath(QStringLiteral("server.log"))));
}

// Its settings stay: an installer pointed at them meets a closed port.
bool EndToEndFixture::stopServer()
{
    // Having no server counts as stopped, so the destructor may call this after a test already
    // has. False means that the server ignored the request to end and had to be killed.
    if (!m_server)
        return true;
    m_server->terminate(); // lets it remove its authority's folder
    const bool stopped = m_server->waitForFinished(10000);
    if (!stopped) {
        m_server->kill();
        m_server->waitForFinished();
    }
    m_server.reset();
    return stopped;
}

bool EndToEndFixture::publish(const QString &version, int extraFiles, int firstExtraFile)
{
    return writeApplication(version, extraFiles, firstExtraFile)
            && runPublisher(QStringLiteral("package"), applicationFolder(version), version);
}

bool EndToEndFixture::publishStaged(const QString &version, int rollout)
{
    return writeApplication(version, 0, 0)
            && runPublisher(QStringLiteral("package"), applicationFolder(version), version,
                            { QStringLiteral("--rollout"), QString::number(rollout) });
}

bool EndToEndFixture::writeApplication(const QString &version, int extraFiles,
                                       int firstExtraFile) const
{
    const QString folder = applicationFolder(version);
    // A start with administrator rights (the simulated machine's mark of a
    // process started with "runas") says so.
    const QByteArray program = "#!/bin/sh\necho " + version.toUtf8()
            + "${QUARV_SIM_ELEVATED:+ elevated} >>'"
            + machinePath(QStringLiteral("started.log")).toUtf8() + "'\n";
    if (!writeFile(folder + QStringLiteral("/Quarv.exe"), program)
        || !QFile::setPermissions(folder + QStringLiteral("/Quarv.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !writeFile(folder + QStringLiteral("/docs/readme.txt"), version.toUtf8()))
        return false;
    for (int i = firstExtraFile; i < firstExtraFile + extraFiles; ++i) {
        if (!writeFile(folder + QStringLiteral("/data/%1/%2.txt").arg(i / 100).arg(i),
                       QByteArray::number(i).repeated(100)))
            return false;
    }
    return true;
}

bool EndToEndFixture::publishInstaller(const QString &version, const QByteArray &program)
{
    // The build is a single file named after its version, unlike the folder that publish() hands
    // over.
    const QString build = m_scratch.filePath(QStringLiteral("installer-build-") + version);
    if (!writeFile(build, program))
        return false;
    return runPublisher(QStringLiteral("installer"), build, version);
}

// quarv-publish puts the file beside the manifest, served from the server's
// /setup.
bool EndToEndFixture::runPublisher(const QString &command, const QString &source,
                                   const QString &version, const QStringList &options) const
{
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(QStringLiteral(QUARV_PUBLISH_BINARY),
                    QStringList { command, source, QStringLiteral("--version"), version,
                                  QStringLiteral("--manifest"), manifestPath(),
                                  QStringLiteral("--base-url"),
                                  setting(QStringLiteral("QUARV_DOWNLOAD_SERVER"))
                                          + QStringLiteral("/setup") }
                            + options + m_publishOptions);
    return publisher.waitForFinished(30000) && publisher.exitCode() == 0;
}

bool EndToEndFixture::setPackage(const QString &version, const QByteArray &data, bool fixDigest)
{
    if (!writeFile(packagePath(version), data))
        return false;
    QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath())).object();
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject entry = files.at(0).toObject();
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha512).toHex();
    QByteArray wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    entry.insert(QStringLiteral("checksums"),
                 QJsonObject { { QStringLiteral("sha512"),
                                 QString::fromLatin1(fixDigest ? digest : wrong) } });
    // Its size always follows, so that a wrong digest is what the run meets.
    entry.insert(QStringLiteral("size"), double(data.size()));
    files.replace(0, entry);
    return setManifestValue(QStringLiteral("product_files"), files);
}

bool EndToEndFixture::breakDigest(const QString &version)
{
    return setPackage(version, readFile(packagePath(version)), false);
}

bool EndToEndFixture::corruptPackage(const QString &version)
{
    QByteArray data = readFile(packagePath(version));
    for (int i = data.size() / 3; i < data.size(); i += 7)
        data[i] = char(data[i] ^ 0x5a);
    return setPackage(version, data, true);
}

bool EndToEndFixture::setManifestValue(const QString &key, const QJsonValue &value)
{
    // The file is edited directly, without the publisher, so nothing signs the new content.
    // Writing it out again also changes its layout, even when the value stays the same.
    QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath())).object();
    manifest.insert(key, value);
    return writeFile(manifestPath(), QJsonDocument(manifest).toJson());
}

QProcessEnvironment EndToEndFixture::installerEnvironment(const QMap<QString, QString> &extra) const
{
    // Later inserts win: the inherited environment comes first, then the fixture's fixed values,
    // then the settings, and last the test's own extras, which can thus override any of them.
    // Logging has to go to stderr, since that is the stream InstallerProcess keeps in a file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUARV_SIM_DIR"), machinePath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUARV_LOG"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("home")));
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        env.insert(it.key(), it.value());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

std::unique_ptr<InstallerProcess>
EndToEndFixture::startInstaller(const QStringList &arguments,
                                const QMap<QString, QString> &environment, const QString &program)
{
    // Each start gets its own log, beginning with installer-1.log, so text from an earlier run
    // can't satisfy a later waitForLog() or finish().
    const QString logPath = m_scratch.filePath(QStringLiteral("installer-%1.log").arg(++m_runs));
    return std::make_unique<InstallerProcess>(
            program.isEmpty() ? QStringLiteral(QUARV_INSTALLER_BINARY) : program, arguments,
            installerEnvironment(environment), logPath);
}

InstallerRun EndToEndFixture::runInstaller(const QStringList &arguments,
                                           const QMap<QString, QString> &environment,
                                           const QString &killAt, const QString &program)
{
    // The temporary process object lives until the end of this statement, so finish() completes
    // before the destructor runs.
    return startInstaller(arguments + QStringList { QStringLiteral("-force") }, environment,
                          program)
            ->finish(killAt);
}

InstallerRun EndToEndFixture::runUninstallString(const QMap<QString, QString> &environment)
{
    // "PROGRAM" ARGUMENTS
    const QRegularExpressionMatch command
            = QRegularExpression(QStringLiteral("^\"([^\"]+)\"\\s*(.*)$"))
                      .match(uninstallEntry().value(QStringLiteral("uninstallString")).toString());
    if (!command.hasMatch())
        return {};
    InstallerRun run = runInstaller(command.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                                    environment, QString(), command.captured(1));
    // The uninstaller leaves the removal of its own file to a copy that it
    // starts: the removal is over when that has ended too.
    if (!waitForOpenedPrograms())
        run.ended = false;
    return run;
}

QJsonArray EndToEndFixture::reports() const
{
    QJsonArray result;
    const QList<QByteArray> lines
            = readFile(m_scratch.filePath(QStringLiteral("reports.jsonl"))).split('\n');
    for (const QByteArray &line : lines) {
        // The newline at the end of the file leaves an empty last piece, which would otherwise
        // count as a report. A line that isn't a JSON object is kept as an empty one.
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

QStringList EndToEndFixture::reportedActions() const
{
    QStringList actions;
    // A report without an action gives an empty string, so positions here match those in
    // reports().
    for (const QJsonValue &report : reports())
        actions << report.toObject().value(QStringLiteral("action")).toString();
    return actions;
}

// The machine's uninstall entry for Quarv as quarv-sim sees it; empty when
// there is none.
QJsonObject EndToEndFixture::uninstallEntry() const
{
    QProcess sim;
    sim.start(QStringLiteral(QUARV_SIM_BINARY),
              { QStringLiteral("--machine"), machinePath(), QStringLiteral("info"),
                QStringLiteral("--json") });
    // A tool that fails or times out gives the same empty object as a machine without the entry.
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return {};
    const QJsonArray software = QJsonDocument::fromJson(sim.readAllStandardOutput())
                                        .object()
                                        .value(QStringLiteral("installedSoftware"))
                                        .toArray();
    for (const QJsonValue &program : software) {
        if (program.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Quarv"))
            return program.toObject();
    }
    return {};
}

QString EndToEndFixture::exportedRegistry() const
{
    const QString path = m_scratch.filePath(QStringLiteral("exported.reg"));
    QProcess sim;
    sim.start(QStringLiteral(QUARV_SIM_BINARY),
              { QStringLiteral("--machine"), machinePath(), QStringLiteral("reg"),
                QStringLiteral("export"), path });
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return QString();
    // The UTF-16 codec takes the byte order from the mark at the start of the file and leaves the
    // mark out of the text.
    return QTextCodec::codecForName("UTF-16")->toUnicode(readFile(path));
}

QList<QJsonObject> EndToEndFixture::events(const QString &kind) const
{
    return simEvents(kind, machinePath());
}

QList<QJsonObject> EndToEndFixture::restarts() const
{
    QList<QJsonObject> result = events(QStringLiteral("runas"));
    result.erase(
            std::remove_if(result.begin(), result.end(),
                           [](const QJsonObject &start) {
                               QString program = start.value(QStringLiteral("program")).toString();
                               program.replace(QLatin1Char('\\'), QLatin1Char('/'));
                               return QFileInfo(program).fileName().compare(
                                              QLatin1String("msiexec.exe"), Qt::CaseInsensitive)
                                       == 0;
                           }),
            result.end());
    return result;
}

QList<qint64> EndToEndFixture::elevatedCopies() const
{
    return startedPrograms(QStringLiteral("runas"));
}

QList<qint64> EndToEndFixture::startedPrograms(const QString &verb) const
{
    QList<qint64> pids;
    for (const QJsonObject &start : events(verb)) {
        const qint64 pid = start.value(QStringLiteral("pid")).toVariant().toLongLong();
        if (pid > 0)
            pids.append(pid);
    }
    return pids;
}

bool EndToEndFixture::waitForElevatedCopies(int timeoutMs) const
{
    return waitUntilGone(elevatedCopies(), timeoutMs);
}

bool EndToEndFixture::waitForOpenedPrograms(int timeoutMs) const
{
    return waitUntilGone(startedPrograms(QStringLiteral("open")), timeoutMs);
}

bool EndToEndFixture::waitUntilGone(const QList<qint64> &pids, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!std::all_of(pids.cbegin(), pids.cend(), processGone)) {
        if (clock.elapsed() > testTime(timeoutMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

QMap<QString, QString> EndToEndFixture::snapshot() const
{
    const QString root = machinePath();
    QMap<QString, QString> entries;
    // Hidden and system entries have to be asked for, or files that a run hides would go
    // unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A value reads like "120 1700000000000", bytes and then milliseconds. Contents aren't
        // compared, so a rewrite that keeps both numbers doesn't show.
        entries.insert(QDir(root).relativeFilePath(info.filePath()),
                       QStringLiteral("%1 %2")
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

QStringList EndToEndFixture::writtenOutside(const QMap<QString, QString> &before,
                                            bool registryMayChange) const
{
    // The simulated Windows makes its programs folders when first asked for,
    // as they exist on every real machine; the sample application notes its
    // starts beside the machine's own records.
    QStringList allowed { installRootPath,
                          tempFolderPath,
                          linkFolderPath,
                          QStringLiteral("drives/C/Program Files"),
                          programsFolderPath,
                          QStringLiteral("events.log"),
                          QStringLiteral("events.log.lock"),
                          QStringLiteral("started.log") };
    allowed << m_allowedFolders;
    // The Windows Installer keeps its products in machine.json.
    if (registryMayChange)
        allowed << QStringLiteral("registry.reg") << QStringLiteral("registry.reg.lock")
                << QStringLiteral("machine.json") << QStringLiteral("machine.json.lock");
    const QMap<QString, QString> after = snapshot();
    QStringList outside;
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        if (before.value(entry.key()) == entry.value())
            continue;
        const QString &path = entry.key();
        const bool inside
                = std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString &folder) {
                      // A folder on the way to an allowed one may be created too.
                      return path == folder || path.startsWith(folder + QLatin1Char('/'))
                              || (QFileInfo(machinePath(path)).isDir()
                                  && folder.startsWith(path + QLatin1Char('/')));
                  });
        // The system folder too, which MsiExec is taken from; but nothing in it.
        const bool systemFolder = (path == QLatin1String("drives/C/Windows")
                                   || path == QLatin1String("drives/C/Windows/System32"))
                && QFileInfo(machinePath(path)).isDir();
        if (!inside && !systemFolder)
            outside << path;
    }
    return outside;
}
