/*
 * Checks where the installer finds the program folders and the Start menu folder.
 * programsFolders() takes ProgramFiles, ProgramFiles(x86) and ProgramW6432 in this order, with
 * forward slashes, and lists equal results once; programsFolder() gives the first of them. On
 * fresh machines the results must be folders inside the machine's own folder, while environment()
 * sets the variables itself and compares only text.
 */
#include "system/programfolders.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestProgramFolders : public QObject
{
    Q_OBJECT

private slots:
    void freshMachines_data();
    void freshMachines();
    void environment_data();
    void environment();
    void startMenu();
};

void TestProgramFolders::freshMachines_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QStringList>("folders");

    // A 32-bit program under WOW64 sees the x86 folder as ProgramFiles.
    QTest::newRow("64-bit Windows") << QByteArray("{}")
                                    << QStringList { QStringLiteral("drives/C/Program Files (x86)"),
                                                     QStringLiteral("drives/C/Program Files") };
    // Neither ProgramFiles(x86) nor ProgramW6432 is set here. The two empty results are equal, so
    // one empty entry remains behind the real folder.
    QTest::newRow("32-bit Windows")
            << QByteArray(R"j({"isWow64Process2": {"nativeMachine": "x86"},
                              "isWow64Process": {"wow64": false}})j")
            << QStringList { QStringLiteral("drives/C/Program Files"), QString() };
    // Without either WOW64 query the installer sees a 32-bit Windows, and so
    // do the folders.
    QTest::newRow("neither WOW64 query")
            << QByteArray(R"j({"isWow64Process2": {"present": false},
                              "isWow64Process": {"present": false}})j")
            << QStringList { QStringLiteral("drives/C/Program Files"), QString() };
}

void TestProgramFolders::freshMachines()
{
    QFETCH(QByteArray, machine);
    QFETCH(QStringList, folders);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());

    // The rows name folders relative to the machine's folder. An empty name means an unset
    // variable and has to stay empty instead of becoming a path.
    QStringList expected;
    for (const QString &folder : folders)
        expected.append(folder.isEmpty() ? QString() : sim.filePath(folder));
    QCOMPARE(programsFolders(), expected);
    QCOMPARE(programsFolder(), expected.first());
    // They are real folders, so the installer can put files there.
    QVERIFY(QFileInfo(programsFolder()).isDir());
}

// In the last row "C:\" and 257 letters make 260 characters, which gives an empty result, while
// 256 letters make 259 and are read. ProgramW6432 is unset there, and its empty result is the same
// as the first entry.
void TestProgramFolders::environment_data()
{
    // The JSON below uses the delimiter j because the name ProgramFiles(x86) and the quote behind
    // it would end a plain raw string.
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("programsFolder");
    QTest::addColumn<QStringList>("programsFolders");

    // ProgramW6432 repeats ProgramFiles, so three variables give two folders.
    QTest::newRow("Windows paths get forward slashes")
            << QByteArray(R"j({"ProgramFiles": "C:\\Program Files",
                              "ProgramFiles(x86)": "C:\\Program Files (x86)",
                              "ProgramW6432": "C:\\Program Files"})j")
            << QStringLiteral("C:/Program Files")
            << QStringList { QStringLiteral("C:/Program Files"),
                             QStringLiteral("C:/Program Files (x86)") };
    // Three empty results count as equal and leave one empty entry, so the list still has a first
    // element.
    QTest::newRow("all unset") << QByteArray(R"j({"ProgramFiles": null, "ProgramFiles(x86)": null,
                              "ProgramW6432": null})j")
                               << QString() << QStringList { QString() };
    // The unset variable in the middle keeps its place as an empty entry, which shows the order in
    // which the three are read.
    QTest::newRow("names ignore letter case")
            << QByteArray(R"j({"PROGRAMFILES": "D:\\Apps", "programfiles(x86)": null,
                              "programw6432": "D:\\Apps64"})j")
            << QStringLiteral("D:/Apps")
            << QStringList { QStringLiteral("D:/Apps"), QString(), QStringLiteral("D:/Apps64") };
    // 260 characters do not fit the buffer.
    QTest::newRow("too long")
            << QByteArray(R"j({"ProgramFiles": "C:\\)j" + QByteArray(257, 'x')
                          + R"j(", "ProgramFiles(x86)": "C:\\)j" + QByteArray(256, 'y') + R"j("})j")
            << QString()
            << QStringList { QString(), QStringLiteral("C:/") + QString(256, QLatin1Char('y')) };
}

void TestProgramFolders::environment()
{
    QFETCH(QByteArray, environment);
    QFETCH(QString, programsFolder);
    QFETCH(QStringList, programsFolders);
    // On this 32-bit machine a row that leaves ProgramW6432 out gets it unset, so no folder of the
    // simulated machine slips into the expected list.
    SimMachine sim(
            { { QStringLiteral("machine.json"),
                R"j({"environment": )j" + environment
                        + R"j(, "isWow64Process2": )j"
                          R"j({"nativeMachine": "x86"}, "isWow64Process": {"wow64": false}})j" } });
    QVERIFY(sim.isSeeded());

    // The fetched variables have the names of the functions, hence the ::.
    QCOMPARE(::programsFolder(), programsFolder);
    QCOMPARE(::programsFolders(), programsFolders);
}

void TestProgramFolders::startMenu()
{
    {
        // Each block has a machine of its own, which is gone before the next is set up. The fresh
        // machine has the folder in its own directory, a path from machine.json comes back with
        // forward slashes, and null gives an empty path.
        SimMachine sim;
        const QString folder = startMenuProgramsFolder();
        QCOMPARE(folder,
                 sim.filePath(QStringLiteral("drives/C/Users/User/AppData/Roaming/Microsoft/"
                                             "Windows/Start Menu/Programs")));
        QVERIFY(QFileInfo(folder).isDir());
    }
    {
        SimMachine sim(
                { { QStringLiteral("machine.json"),
                    R"j({"startMenuPrograms": "C:\\Users\\Ann\\Start Menu\\Programs"})j" } });
        QCOMPARE(startMenuProgramsFolder(), QStringLiteral("C:/Users/Ann/Start Menu/Programs"));
    }
    {
        SimMachine sim({ { QStringLiteral("machine.json"), R"j({"startMenuPrograms": null})j" } });
        QCOMPARE(startMenuProgramsFolder(), QString());
    }
}

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "tst_programfolders.moc"
