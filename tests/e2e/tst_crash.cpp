// The installer killed (SIGKILL) at many moments of an update and of a
// removal on the simulated machine, which stops the process right before
// its Nth change of files or registry (QUARV_SIM_CRASH_AT): whatever moment
// it is, the user keeps a Quarv that starts, an uninstall entry that works,
// and an installer that, run again, finishes the job.
//
// QUARV_CRASH_POINTS sets the number of kill points for each of the two
// (scripts/crashtest --points N); the points are spread over the changes an
// undisturbed run makes, with a fixed seed.
#include "tests/e2e/endtoendfixture.h"
#include "tests/support/linkreader.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Each point takes a few whole runs of the installer (each ends with the
// window's pause after success): enough to keep the suite's run short.
constexpr int defaultPoints = 6;
constexpr quint32 seed = 29;

const QString oldVersion = QStringLiteral("1.0.0");
const QString newVersion = QStringLiteral("2.0.0");

int pointCount()
{
    const int asked = qEnvironmentVariableIntValue("QUARV_CRASH_POINTS");
    return asked > 0 ? asked : defaultPoints;
}

// Every file below folder by its relative path, with its content.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir(to).removeRecursively())
        return false;
    return QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), from, to }) == 0;
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedUpdate();
    void killedRemoval();

private:
    QString machinePath(const QString &relative = QString()) const
    {
        return m_fixture->machinePath(relative);
    }
    // A Windows path of the machine ("C:\...") as the path of its file here.
    QString hostPath(const QString &windowsPath) const;
    // The machine as it was saved under name (see save).
    void restore(const QString &name);
    void save(const QString &name);
    // The runs that an undisturbed run makes changes in, and the kill points
    // spread over them.
    QList<int> killPoints(const std::function<InstallerRun(const QMap<QString, QString> &)> &run);
    InstallerRun update(const QMap<QString, QString> &environment = {})
    {
        return m_fixture->runInstaller({ QStringLiteral("update") }, environment);
    }
    InstallerRun removal(const QMap<QString, QString> &environment = {})
    {
        return m_fixture->runUninstallString(environment);
    }
    // The version folders of the installation root by name, and what else
    // is there.
    QStringList rootEntries() const;
    // The uninstall entry's DisplayIcon as a path here; empty without entry.
    QString entryIcon() const;
    QStringList linkTargets() const;
    // Whether the version folder holds exactly the files of its package
    // and its "package.json".
    bool isComplete(const QString &versionFolder) const;
    // The state a kill may leave: every program that the entry and the
    // links name lies in a complete version folder; with missingAllowed the
    // entry may name a removed one (a removal killed after its folder went,
    // whose next run removes the entry), and then no link is left.
    void verifyUsable(bool missingAllowed, const QString &context);
    // The installer ran through, without an error shown.
    static void verifySucceeded(const InstallerRun &run, const QString &context);
    // Nothing of Quarv is left: no entry, no links, no installation root.
    void verifyRemoved(const QString &context);
    void verifyUpdated(const QString &context);

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestCrash::initTestCase()
{
    m_fixture = std::make_unique<EndToEndFixture>();
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->startServer({}));
    // An update that changes some files, adds some and drops some.
    QVERIFY(m_fixture->publish(oldVersion, 200, 0));
    verifySucceeded(m_fixture->runInstaller(), QStringLiteral("installing 1.0.0"));
    QVERIFY(m_fixture->publish(newVersion, 250, 50));
    save(QStringLiteral("old"));
}

void TestCrash::cleanupTestCase()
{
    m_fixture.reset();
}

QString TestCrash::hostPath(const QString &windowsPath) const
{
    if (windowsPath.size() < 3 || windowsPath.at(1) != QLatin1Char(':'))
        return windowsPath;
    QString relative = windowsPath.mid(3);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return machinePath(QStringLiteral("drives/") + windowsPath.left(1) + QLatin1Char('/')
                       + relative);
}

void TestCrash::save(const QString &name)
{
    QVERIFY(copyFolder(machinePath(), m_fixture->scratchPath(QStringLiteral("saved-") + name)));
}

void TestCrash::restore(const QString &name)
{
    QVERIFY(copyFolder(m_fixture->scratchPath(QStringLiteral("saved-") + name), machinePath()));
}

QList<int> TestCrash::killPoints(
        const std::function<InstallerRun(const QMap<QString, QString> &)> &run)
{
    const InstallerRun counted = run({ { QStringLiteral("QUARV_SIM_CRASH_AT"), QStringLiteral("0") } });
    const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("Simulated machine changes: (\\d+)"))
                      .match(counted.log);
    if (!counted.ended || !match.hasMatch())
        return {};
    const int changes = match.captured(1).toInt();
    // The last change always: what a run does after it must not be needed.
    QSet<int> points { changes };
    QRandomGenerator random(seed);
    const int wanted = std::min(pointCount(), changes);
    while (points.size() < wanted)
        points.insert(int(random.bounded(changes)) + 1);
    QList<int> sorted = points.values();
    std::sort(sorted.begin(), sorted.end());
    qInfo("%d changes, killed at %d of them", changes, int(sorted.size()));
    return sorted;
}

QStringList TestCrash::rootEntries() const
{
    return QDir(machinePath(installRootPath))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
}

QString TestCrash::entryIcon() const
{
    const QString registry = m_fixture->exportedRegistry();
    const int key = registry.indexOf(
            QLatin1String("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv]"));
    if (key < 0)
        return {};
    const int end = registry.indexOf(QLatin1String("\n["), key);
    const QRegularExpressionMatch icon
            = QRegularExpression(QStringLiteral("\"DisplayIcon\"=\"([^\"]*)\""))
                      .match(registry.mid(key, end < 0 ? -1 : end - key));
    QString path = icon.captured(1);
    path.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return hostPath(path);
}

QStringList TestCrash::linkTargets() const
{
    QStringList targets;
    const QString folder = machinePath(linkFolderPath);
    for (const QString &name : QDir(folder).entryList({ QStringLiteral("*.lnk") }, QDir::Files))
        targets << hostPath(readLink(folder + QLatin1Char('/') + name)
                                    .value(QStringLiteral("Local path")));
    return targets;
}

bool TestCrash::isComplete(const QString &versionFolder) const
{
    const QString version = QFileInfo(versionFolder).fileName();
    QMap<QString, QByteArray> installed = filesBelow(versionFolder);
    if (installed.take(QStringLiteral("package.json")).isEmpty())
        return false;
    return installed == filesBelow(m_fixture->applicationFolder(version));
}

void TestCrash::verifySucceeded(const InstallerRun &run, const QString &context)
{
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(context + QLatin1Char('\n') + run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(context + QLatin1Char('\n') + run.log));
}

void TestCrash::verifyUsable(bool missingAllowed, const QString &context)
{
    const QString icon = entryIcon();
    QVERIFY2(!icon.isEmpty(), qPrintable(context + QStringLiteral(": no uninstall entry")));
    const QString iconFolder = QFileInfo(icon).absolutePath();
    const bool removedVersion = missingAllowed && !QFileInfo::exists(iconFolder);
    QVERIFY2(removedVersion || isComplete(iconFolder),
             qPrintable(context + QStringLiteral(": the entry names ") + icon));
    const QStringList links = linkTargets();
    QVERIFY2(!removedVersion || links.isEmpty(),
             qPrintable(context + QStringLiteral(": links left: ") + links.join(QLatin1Char(' '))));
    for (const QString &target : links)
        QVERIFY2(isComplete(QFileInfo(target).absolutePath()),
                 qPrintable(context + QStringLiteral(": a link names ") + target));
    // Whatever looks like a version is a complete one; the rest is what the
    // next run removes.
    for (const QString &name : rootEntries()) {
        if (name == oldVersion || name == newVersion)
            QVERIFY2(isComplete(machinePath(installRootPath + QLatin1Char('/') + name)),
                     qPrintable(context + QStringLiteral(": incomplete ") + name));
    }
}

void TestCrash::verifyUpdated(const QString &context)
{
    const QString newFolder = machinePath(installRootPath + QLatin1Char('/') + newVersion);
    QVERIFY2(isComplete(newFolder), qPrintable(context));
    QCOMPARE(entryIcon(), newFolder + QStringLiteral("/Quarv.exe"));
    QCOMPARE(linkTargets(), QStringList { newFolder + QStringLiteral("/Quarv.exe") });
    QCOMPARE(rootEntries(), (QStringList { newVersion, QStringLiteral("installer.exe") }));
}

void TestCrash::verifyRemoved(const QString &context)
{
    QVERIFY2(entryIcon().isEmpty(), qPrintable(context + QStringLiteral(": the entry stays")));
    QVERIFY2(!QFileInfo::exists(machinePath(linkFolderPath)),
             qPrintable(context + QStringLiteral(": the links' folder stays")));
    QVERIFY2(!QFileInfo::exists(machinePath(installRootPath)),
             qPrintable(context + QStringLiteral(": left ")
                        + rootEntries().join(QLatin1Char(' '))));
}

// Killed while it updates 1.0.0 to 2.0.0, anywhere from the download to the
// removal of the old version: the entry and the links name a complete
// version; the update run again ends with 2.0.0 alone, and the entry's
// command instead removes Quarv (a version left beside the other by a kill
// after the new one took its name takes one more removal, as the entry
// stands for every version).
void TestCrash::killedUpdate()
{
    restore(QStringLiteral("old"));
    const QList<int> points
            = killPoints([this](const QMap<QString, QString> &environment) {
                  return update(environment);
              });
    QVERIFY(!points.isEmpty());
    for (int point : points) {
        const QString context = QStringLiteral("update killed at change %1").arg(point);
        restore(QStringLiteral("old"));
        const InstallerRun killed
                = update({ { QStringLiteral("QUARV_SIM_CRASH_AT"), QString::number(point) } });
        QVERIFY2(!killed.ended, qPrintable(context + QStringLiteral(": not killed\n") + killed.log));
        verifyUsable(false, context);
        if (QTest::currentTestFailed())
            return;
        save(QStringLiteral("killed"));

        verifySucceeded(update(), context + QStringLiteral(", updated again"));
        verifyUpdated(context + QStringLiteral(", updated again"));

        restore(QStringLiteral("killed"));
        const bool bothLeft
                = rootEntries().contains(oldVersion) && rootEntries().contains(newVersion);
        for (int run = 0; run < (bothLeft ? 2 : 1); ++run)
            verifySucceeded(removal(), context + QStringLiteral(", removed"));
        verifyRemoved(context + QStringLiteral(", removed"));
        if (QTest::currentTestFailed())
            return;
    }
}

// Killed while it removes 2.0.0: the entry names the complete version, or
// (once its folder went) names it no more, with its links gone; the entry's
// command run again removes Quarv.
void TestCrash::killedRemoval()
{
    restore(QStringLiteral("old"));
    verifySucceeded(update(), QStringLiteral("updating"));
    save(QStringLiteral("new"));
    const QList<int> points
            = killPoints([this](const QMap<QString, QString> &environment) {
                  return removal(environment);
              });
    QVERIFY(!points.isEmpty());
    for (int point : points) {
        const QString context = QStringLiteral("removal killed at change %1").arg(point);
        restore(QStringLiteral("new"));
        const InstallerRun killed
                = removal({ { QStringLiteral("QUARV_SIM_CRASH_AT"), QString::number(point) } });
        QVERIFY2(!killed.ended, qPrintable(context + QStringLiteral(": not killed\n") + killed.log));
        verifyUsable(true, context);
        verifySucceeded(removal(), context + QStringLiteral(", run again"));
        verifyRemoved(context + QStringLiteral(", run again"));
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
