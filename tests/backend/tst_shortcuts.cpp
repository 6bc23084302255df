#include "backend/installerbackend.h"
#include "platform/com.h"
#include "tests/support/linkreader.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"

#include <QtTest>

using namespace platform;

namespace {

Model::Shortcut shortcut(const QString &name, const QString &folder, const QString &target,
                         const QString &icon = QString())
{
    QJsonObject element { { QStringLiteral("name"), name },
                          { QStringLiteral("folder"), folder },
                          { QStringLiteral("target"), target } };
    // Without an icon the key is left out altogether, rather than given as an empty string.
    if (!icon.isEmpty())
        element.insert(QStringLiteral("icon"), icon);
    return Model::Shortcut(Model::Instructions(), element);
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // A missing file gives empty content, so a link that was deleted by mistake differs from the
    // content saved earlier.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linkFileNames_data();
    void linkFileNames();
    void replacing();
    void longPaths_data();
    void longPaths();
    void otherComModel();
    void removal();
};

void TestShortcuts::initTestCase()
{
    // Qt runs this function before the others, and a failure here skips them all, so a missing
    // tool is reported once with its reason and not as many wrong link values.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("lnkinfo")).isEmpty(),
             "lnkinfo (Debian package liblnk-utils) is needed to read links back");
}

void TestShortcuts::linkFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("icon");

    // This row has an icon; the others expect an empty icon location in the link.
    QTest::newRow("plain") << QStringLiteral("Quarv") << QStringLiteral("Quarv.lnk")
                           << QStringLiteral("/apps/quarv.ico");
    // The ending is not added twice, but the link's description keeps the name as given, here
    // "Quarv.lnk".
    QTest::newRow("already .lnk") << QStringLiteral("Quarv.lnk") << QStringLiteral("Quarv.lnk")
                                  << QString();
    // The test is case-sensitive.
    QTest::newRow(".LNK") << QStringLiteral("Quarv.LNK") << QStringLiteral("Quarv.LNK.lnk")
                          << QString();
}

void TestShortcuts::linkFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(QString, icon);
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString folder = sim.filePath(QStringLiteral("Start Menu"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = sim.filePath(QStringLiteral("1.0.0/quarv.exe"));

    QVERIFY(backend.createShortcut(shortcut(name, folder, target, icon),
                                   InstallerBackend::ExistingLink::Replace));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { fileName });
    const QMap<QString, QString> link = readLink(folder + QLatin1Char('/') + fileName);
    QCOMPARE(link.value(QStringLiteral("Local path")), target);
    QCOMPARE(link.value(QStringLiteral("Description")), name);
    QCOMPARE(link.value(QStringLiteral("Icon location")), icon);
    // The call undid its own COM initialisation.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

void TestShortcuts::replacing()
{
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString folder = sim.filePath(QStringLiteral("Desktop"));
    QVERIFY(QDir().mkpath(folder));
    const QString linkPath = folder + QStringLiteral("/Quarv.lnk");

    QVERIFY(backend.createShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/a.exe")),
            InstallerBackend::ExistingLink::Replace));
    QVERIFY(lastSimEvent(QStringLiteral("SHChangeNotify")).isEmpty());
    const QByteArray first = fileContent(linkPath);

    // Kept, the link stays as it is.
    QVERIFY(!backend.createShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/b.exe")),
            InstallerBackend::ExistingLink::Keep));
    QCOMPARE(fileContent(linkPath), first);

    QVERIFY(backend.createShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/b.exe")),
            InstallerBackend::ExistingLink::Replace));
    QCOMPARE(readLink(linkPath).value(QStringLiteral("Local path")), QStringLiteral("/b.exe"));
    const QJsonObject notice = lastSimEvent(QStringLiteral("SHChangeNotify"));
    QCOMPARE(notice.value(QStringLiteral("eventId")).toInt(), 4);
    QCOMPARE(notice.value(QStringLiteral("item1")).toString(), linkPath);
    QVERIFY(host.deliveredLines().isEmpty());
}

void TestShortcuts::longPaths_data()
{
    QTest::addColumn<QString>("what");

    QTest::newRow("link") << QStringLiteral("link");
    QTest::newRow("target") << QStringLiteral("target");
    QTest::newRow("icon") << QStringLiteral("icon");
}

void TestShortcuts::longPaths()
{
    QFETCH(QString, what);
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString folder = sim.filePath(QStringLiteral("Desktop"));
    QVERIFY(QDir().mkpath(folder));
    const QString linkPath = folder + QStringLiteral("/Quarv.lnk");
    QVERIFY(backend.createShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/a.exe")),
            InstallerBackend::ExistingLink::Replace));
    const QByteArray existing = fileContent(linkPath);

    // MAX_PATH characters and more cannot be handed to the shell whole; 259
    // still can.
    const auto pathOf = [](int length) {
        return QLatin1Char('/') + QString(length - 1, QLatin1Char('x'));
    };
    QString name = QStringLiteral("Quarv");
    QString target = QStringLiteral("/a.exe");
    QString icon;
    QString longPath;
    if (what == QLatin1String("link")) {
        name += QString(260 - linkPath.size(), QLatin1Char('n'));
        longPath = folder + QLatin1Char('/') + name + QStringLiteral(".lnk");
        QCOMPARE(longPath.size(), 260);
    } else if (what == QLatin1String("target")) {
        QVERIFY(backend.createShortcut(shortcut(QStringLiteral("Other"), folder, pathOf(259)),
                                       InstallerBackend::ExistingLink::Replace));
        target = longPath = pathOf(260);
    } else {
        QVERIFY(backend.createShortcut(
                shortcut(QStringLiteral("Other"), folder, target, pathOf(259)),
                InstallerBackend::ExistingLink::Replace));
        icon = longPath = pathOf(260);
    }

    QVERIFY(!backend.createShortcut(shortcut(name, folder, target, icon),
                                    InstallerBackend::ExistingLink::Replace));
    QCOMPARE(host.deliveredLines(),
             QStringList { QStringLiteral("Cannot create shortcut '%1' because the path '%2' is "
                                          "too long")
                                   .arg(name, longPath) });
    // Nothing was replaced or written in its place.
    QCOMPARE(fileContent(linkPath), existing);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), what == QLatin1String("link") ? 1 : 2);
}

void TestShortcuts::otherComModel()
{
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString folder = sim.filePath(QStringLiteral("Desktop"));
    QVERIFY(QDir().mkpath(folder));

    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    QVERIFY(!backend.createShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/a.exe")),
            InstallerBackend::ExistingLink::Replace));
    QVERIFY(!backend.removeShortcut(
            shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/a.exe"))));
    CoUninitialize();
    QCOMPARE(host.deliveredLines(),
             (QStringList { QStringLiteral("COM init failed: changed mode"),
                            QStringLiteral("COM init failed: changed mode") }));
    QVERIFY(QDir(folder).isEmpty());
}

void TestShortcuts::removal()
{
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString folder = sim.filePath(QStringLiteral("Desktop"));
    QVERIFY(QDir().mkpath(folder));
    const Model::Shortcut quarv
            = shortcut(QStringLiteral("Quarv"), folder, QStringLiteral("/a.exe"));
    const QString linkPath = folder + QStringLiteral("/Quarv.lnk");
    QVERIFY(backend.createShortcut(quarv, InstallerBackend::ExistingLink::Replace));

    QVERIFY(backend.removeShortcut(quarv));
    QVERIFY(!QFileInfo::exists(linkPath));
    QCOMPARE(lastSimEvent(QStringLiteral("SHChangeNotify"))
                     .value(QStringLiteral("item1"))
                     .toString(),
             linkPath);

    // The user deleted it already.
    QVERIFY(!backend.removeShortcut(quarv));
    // Something that cannot be deleted as a file stands there.
    QVERIFY(QDir().mkpath(linkPath + QStringLiteral("/inside")));
    QVERIFY(!backend.removeShortcut(quarv));
    QCOMPARE(host.deliveredLines(),
             (QStringList { QStringLiteral("Shortcut '%1' doesn't exist").arg(linkPath),
                            QStringLiteral("Deletion of shortcut '%1' failed").arg(linkPath) }));
}

QTEST_GUILESS_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
