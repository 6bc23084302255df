#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Where the installer puts things on a fresh simulated machine, relative to
// the machine folder.
extern const QString installRootPath;
extern const QString tempFolderPath;
extern const QString linkFolderPath;
extern const QString programsFolderPath; // the 32-bit programs folder
extern const QString desktopFolderPath;
extern const QString downloadsFolderPath;

bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// How one start of the installer went.
struct InstallerRun
{
    bool ended = false; // on its own, without being stopped
    int exitCode = -1;
    QString log;
    QString shownError() const;
    // The text of the log's last line, without its time.
    QString lastLogLine() const;
};

// One started installer. Its log (standard error) goes to a file rather than
// a pipe: an elevated copy that it starts inherits the file and writes on
// after this process has gone.
class InstallerProcess
{
public:
    InstallerProcess(const QString &program, const QStringList &arguments,
                     const QProcessEnvironment &environment, const QString &logPath);
    ~InstallerProcess();

    QString log() const;
    bool waitForLog(const QString &text, int timeoutMs = 30000) const;
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits until it ends, or until it shows an error (its window then stays
    // open and is closed here), or kills it as soon as it logged killAt.
    InstallerRun finish(const QString &killAt = QString());
    // Waits until it ends by itself, as an unattended run must, whatever it
    // shows; one that has not ended within timeoutMs is killed and counts as
    // not ended.
    InstallerRun waitForEnd(int timeoutMs = 60000);
    // Ends it without waiting for anything (a window that stays open).
    InstallerRun stop();

private:
    InstallerRun endedRun() const;

    QProcess m_process;
    QString m_logPath;
};

// A scratch folder with a fresh simulated machine, a published folder that
// quarv-devserver serves, and the tools around them. Every installer that an
// installer started with "runas" is ended with the fixture.
class EndToEndFixture
{
public:
    EndToEndFixture();
    ~EndToEndFixture();

    bool isValid() const { return m_scratch.isValid(); }
    QString scratchPath(const QString &relative) const { return m_scratch.filePath(relative); }
    QString machinePath(const QString &relative = QString()) const;
    QString manifestPath() const;
    QString packagePath(const QString &version) const;
    QString setting(const QString &name) const { return m_settings.value(name); }
    // Changes what the installer is pointed at, and where what is published
    // from now on is downloaded from (QUARV_DOWNLOAD_SERVER).
    void setSetting(const QString &name, const QString &value) { m_settings.insert(name, value); }
    // Publishing from now on signs the manifest with this secret key file,
    // with quarv-publish's further options.
    void signWith(const QString &secretKeyFile, const QStringList &options = {})
    {
        m_publishOptions = QStringList { QStringLiteral("--sign-key"), secretKeyFile } + options;
    }

    // Publishing from now on adds these options of quarv-publish.
    void addPublishOptions(const QStringList &options) { m_publishOptions += options; }

    bool startServer(const QStringList &options = {});
    // What the server logged of its requests, one line each.
    QString serverLog() const;
    bool stopServer();

    // Publishes the sample application "Quarv.exe", which notes each start
    // in the machine folder's "started.log" (its version, and " elevated"
    // when it runs with administrator rights), with extraFiles data files
    // numbered from firstExtraFile (so two versions can share some).
    bool publish(const QString &version, int extraFiles = 0, int firstExtraFile = 0);
    // Publishes the version as a staged release for rollout percent of the
    // machines, before the release to everybody.
    bool publishStaged(const QString &version, int rollout);
    // The folder that the version's package was made from.
    QString applicationFolder(const QString &version) const
    {
        return m_scratch.filePath(QStringLiteral("application-") + version);
    }
    // Publishes a build of the installer: here any program.
    bool publishInstaller(const QString &version, const QByteArray &program);
    // Replaces a published package; the manifest's digest follows it or not,
    // its size always.
    bool setPackage(const QString &version, const QByteArray &data, bool fixDigest);
    // The published package as it is, under a digest that it does not have.
    bool breakDigest(const QString &version);
    // Flips bytes in the last two thirds of the package, digest following.
    bool corruptPackage(const QString &version);
    bool setManifestValue(const QString &key, const QJsonValue &value);

    QProcessEnvironment installerEnvironment(const QMap<QString, QString> &extra = {}) const;
    std::unique_ptr<InstallerProcess> startInstaller(const QStringList &arguments,
                                                     const QMap<QString, QString> &environment = {},
                                                     const QString &program = QString());
    // Starts the installer with -force and finishes it (InstallerProcess::finish).
    InstallerRun runInstaller(const QStringList &arguments = {},
                              const QMap<QString, QString> &environment = {},
                              const QString &killAt = QString(),
                              const QString &program = QString());

    // Runs the uninstall entry's command, as Windows would start it.
    InstallerRun runUninstallString(const QMap<QString, QString> &environment = {});

    QJsonArray reports() const;
    QStringList reportedActions() const;
    QJsonObject uninstallEntry() const;
    QString exportedRegistry() const;
    // The simulated shell's record (events.log) of the given kind.
    QList<QJsonObject> events(const QString &kind) const;
    // The "runas" starts of the installer itself; the elevated copy's own
    // removal of an old program through MsiExec, which it may reach at any
    // moment, is left out.
    QList<QJsonObject> restarts() const;
    // Waits until every installer started with "runas" has ended.
    bool waitForElevatedCopies(int timeoutMs = 30000) const;

    // Every file and folder of the machine with its size and modification
    // time; two snapshots show what a run wrote.
    QMap<QString, QString> snapshot() const;
    // What changed since before outside the installation root, the temporary
    // folder, the link folder, the folders a test allowed and the machine's
    // own records (events.log, and the registry and the Windows Installer's
    // products when allowed).
    QStringList writtenOutside(const QMap<QString, QString> &before,
                               bool registryMayChange = false) const;
    // A folder of the machine (relative to it) that the installer may write
    // in from now on, such as the desktop that a manifest puts a link on.
    void allowWritesIn(const QString &folder) { m_allowedFolders.append(folder); }

private:
    bool writeApplication(const QString &version, int extraFiles, int firstExtraFile) const;
    bool runPublisher(const QString &command, const QString &source, const QString &version,
                      const QStringList &options = {}) const;
    QList<qint64> elevatedCopies() const;

    QTemporaryDir m_scratch;
    std::unique_ptr<QProcess> m_server;
    QMap<QString, QString> m_settings;
    QStringList m_publishOptions;
    QStringList m_allowedFolders;
    int m_runs = 0;
};
