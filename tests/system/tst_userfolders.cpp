#include "system/userfolders.h"
#include "tests/support/simmachine.h"

#include <QtTest>

namespace {

// The queries by the machine.json key that names their folder.
QString userFolder(const QString &key)
{
    static const QMap<QString, QString (*)()> queries {
        { QStringLiteral("localAppData"), localAppDataFolder },
        { QStringLiteral("profile"), userProfileFolder },
        { QStringLiteral("desktop"), desktopFolder },
        { QStringLiteral("downloads"), downloadsFolder },
    };
    return queries.value(key)();
}

} // namespace

class TestUserFolders : public QObject
{
    Q_OBJECT

private slots:
    void freshMachine();
    void configured_data();
    void configured();
    void temp_data();
    void temp();
};

void TestUserFolders::freshMachine()
{
    SimMachine sim;
    QVERIFY(sim.isSeeded());

    // They lie in the machine folder where Windows keeps them, and exist, so
    // the installer can put files there.
    const QMap<QString, QString> folders {
        { QStringLiteral("localAppData"), QStringLiteral("drives/C/Users/User/AppData/Local") },
        { QStringLiteral("profile"), QStringLiteral("drives/C/Users/User") },
        { QStringLiteral("desktop"), QStringLiteral("drives/C/Users/User/Desktop") },
        { QStringLiteral("downloads"), QStringLiteral("drives/C/Users/User/Downloads") },
    };
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
        QCOMPARE(userFolder(folder.key()), sim.filePath(folder.value()));
        QVERIFY(QFileInfo(userFolder(folder.key())).isDir());
    }
    QCOMPARE(tempFolderPath(),
             sim.filePath(QStringLiteral("drives/C/Users/User/AppData/Local/Temp")));
    QVERIFY(QFileInfo(tempFolderPath()).isDir());
}

void TestUserFolders::configured_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("folder");

    const QByteArray longPath = "\"C:\\\\" + QByteArray(257, 'x') + "\"";
    const QString longFolder = QStringLiteral("C:/") + QString(257, QLatin1Char('x'));
    for (const QString &key : { QStringLiteral("localAppData"), QStringLiteral("profile"),
                                QStringLiteral("desktop"), QStringLiteral("downloads") }) {
        const QByteArray name = key.toLatin1();
        QTest::addRow("%s in Windows form", name.constData())
                << key << QByteArray(R"("C:\\Users\\Ann\\Stuff")")
                << QStringLiteral("C:/Users/Ann/Stuff");
        QTest::addRow("%s unknown", name.constData()) << key << QByteArray("null") << QString();
        // A value of the wrong type breaks the machine there: no folder.
        QTest::addRow("%s broken", name.constData()) << key << QByteArray("7") << QString();
    }
    // SHGetFolderPathW fills a buffer of MAX_PATH; SHGetKnownFolderPath
    // hands out a path of any length.
    QTest::newRow("localAppData too long")
            << QStringLiteral("localAppData") << longPath << QString();
    QTest::newRow("profile too long") << QStringLiteral("profile") << longPath << QString();
    QTest::newRow("desktop of any length") << QStringLiteral("desktop") << longPath << longFolder;
    QTest::newRow("downloads of any length")
            << QStringLiteral("downloads") << longPath << longFolder;
}

void TestUserFolders::configured()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, folder);
    SimMachine sim(
            { { QStringLiteral("machine.json"), "{\"" + key.toLatin1() + "\": " + value + "}" } });
    QVERIFY(sim.isSeeded());

    if (value == "7")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(key));
    QCOMPARE(userFolder(key), folder);
}

// A row that means to reach TEMP, USERPROFILE or the Windows folder has to set the variables asked
// before it to null or, as one row does for TMP, to an empty string.
void TestUserFolders::temp_data()
{
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("folder");

    // Windows asks TMP, then TEMP, then USERPROFILE.
    QTest::newRow("TMP first") << QByteArray(R"({"TMP": "C:\\Tmp", "TEMP": "C:\\Temp"})")
                               << QStringLiteral("C:/Tmp");
    // A path that already has forward slashes is kept, but for the separator at its end.
    QTest::newRow("TEMP without TMP") << QByteArray(R"({"TMP": null, "TEMP": "/tmp/quarv-temp/"})")
                                      << QStringLiteral("/tmp/quarv-temp");
    QTest::newRow("empty TMP counts as unset")
            << QByteArray(R"({"TMP": "", "TEMP": null, "USERPROFILE": "C:\\Users\\Ann"})")
            << QStringLiteral("C:/Users/Ann");
    QTest::newRow("a drive root keeps nothing behind it")
            << QByteArray(R"({"TMP": "C:\\"})") << QStringLiteral("C:");
    // Without any of them, the Windows folder.
    QTest::newRow("Windows folder")
            << QByteArray(R"({"TMP": null, "TEMP": null, "USERPROFILE": null})")
            << QStringLiteral("drives/C/Windows");
    // The one separator at the end that is kept: without it nothing would be left of the path.
    QTest::newRow("the file system root") << QByteArray(R"({"TMP": "/"})") << QStringLiteral("/");
    // 259 characters and the separator still fit; 260 and the separator do not.
    QTest::newRow("longest") << QByteArray(R"({"TMP": "C:\\)" + QByteArray(256, 'x') + "\"}")
                             << QStringLiteral("C:/") + QString(256, QLatin1Char('x'));
    // The path alone has 260 characters here, so with its separator it needs 261 and the result is
    // empty.
    QTest::newRow("too long") << QByteArray(R"({"TMP": "C:\\)" + QByteArray(257, 'x') + "\"}")
                              << QString();
}

void TestUserFolders::temp()
{
    QFETCH(QByteArray, environment);
    QFETCH(QString, folder);
    // A row holds only the environment object, which is wrapped into a whole machine.json here.
    SimMachine sim(
            { { QStringLiteral("machine.json"), R"({"environment": )" + environment + "}" } });
    QVERIFY(sim.isSeeded());

    // Folders of the machine itself are named relative to its folder.
    QCOMPARE(tempFolderPath(),
             folder.startsWith(QLatin1String("drives/")) ? sim.filePath(folder) : folder);
}

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
