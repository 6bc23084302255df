/*
 * Checks the folders for local application data and for temporary files. Both come back with
 * forward slashes, the temporary one also without a separator at its end, and a path too long for
 * the buffer gives an empty result. Apart from freshMachine(), where the folders must also exist,
 * the tests replace single answers of the machine through machine.json and compare only the text.
 */
#include "system/userfolders.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestUserFolders : public QObject
{
    Q_OBJECT

private slots:
    void freshMachine();
    void localAppData_data();
    void localAppData();
    void temp_data();
    void temp();
};

void TestUserFolders::freshMachine()
{
    SimMachine sim;
    QVERIFY(sim.isSeeded());

    // Both lie in the machine folder where Windows keeps them, and exist, so
    // the installer can put files there.
    QCOMPARE(localAppDataFolder(),
             sim.filePath(QStringLiteral("drives/C/Users/User/AppData/Local")));
    QCOMPARE(tempFolderPath(),
             sim.filePath(QStringLiteral("drives/C/Users/User/AppData/Local/Temp")));
    QVERIFY(QFileInfo(localAppDataFolder()).isDir());
    QVERIFY(QFileInfo(tempFolderPath()).isDir());
}

void TestUserFolders::localAppData_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("folder");

    QTest::newRow("Windows form") << QByteArray(
            R"({"localAppData": "C:\\Users\\Ann\\AppData\\Local"})")
                                  << QStringLiteral("C:/Users/Ann/AppData/Local");
    QTest::newRow("unknown") << QByteArray(R"({"localAppData": null})") << QString();
    // "C:\" and 257 letters make 260 characters, too many for the buffer. The result is empty, not
    // a shortened path.
    QTest::newRow("too long") << QByteArray(R"({"localAppData": "C:\\)" + QByteArray(257, 'x')
                                            + "\"}")
                              << QString();
}

void TestUserFolders::localAppData()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, folder);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());

    QCOMPARE(localAppDataFolder(), folder);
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
