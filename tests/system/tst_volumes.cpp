/*
 * Checks how the volumes of a machine are listed and how device paths are turned into drive paths
 * with their help. volumeDevices() gathers the device name and mount paths of the simulated
 * volumes, and toDrivePath() and processImagePath() take such a list as input. volume() and
 * machineWithVolumes() write the volumes as JSON for machine.json. A scan that breaks off has to
 * give a warning and keep the volumes it found before.
 */
#include "system/volumes.h"
#include "tests/support/simmachine.h"

#include <QtTest>

namespace {

// The number must have one digit, as it completes a group of eight: 3 gives 00000003. device and
// mountPaths are inserted as raw JSON, so a string needs quotes of its own and null can stand for
// a query that fails.
QByteArray volume(int number, const QByteArray &device, const QByteArray &mountPaths)
{
    return R"({"name": "\\\\?\\Volume{0000000)" + QByteArray::number(number)
            + R"(-0000-0000-0000-000000000000}\\", "device": )" + device + R"(, "mountPaths": )"
            + mountPaths + '}';
}

QByteArray machineWithVolumes(const QByteArray &volumes)
{
    return R"({"volumes": )" + volumes + '}';
}

} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT

private slots:
    void freshMachine();
    void enumeration();
    void failures_data();
    void failures();
    void drivePath_data();
    void drivePath();
    void processImagePath_data();
    void processImagePath();
};

void TestVolumes::freshMachine()
{
    SimMachine sim;
    const QList<VolumeInfo> volumes = volumeDevices();
    QCOMPARE(volumes.size(), 2);
    QCOMPARE(volumes.at(0).mountPaths(), QStringList());
    // Tests that map device paths on a fresh machine count on this volume being C:\.
    QCOMPARE(volumes.at(1).deviceName(), QStringLiteral("\\Device\\HarddiskVolume3"));
    QCOMPARE(volumes.at(1).mountPaths(), QStringList { QStringLiteral("C:\\") });
}

void TestVolumes::enumeration()
{
    // More mount paths than the first 261-unit buffer holds: the query is
    // repeated with the size Windows asks for.
    QStringList manyPaths;
    QByteArray manyPathsJson = "[";
    // Ten paths of 44 characters and two of 45, each with its NUL, and the NUL that closes the
    // list make 543 units, more than twice the first buffer.
    for (int i = 0; i < 12; ++i) {
        manyPaths.append(QStringLiteral("D:\\Mounted\\Folder number %1 with a long name\\").arg(i));
        manyPathsJson += R"("D:\\Mounted\\Folder number )" + QByteArray::number(i)
                + R"( with a long name\\",)";
    }
    // Removes the comma behind the last path. The loop has to run at least once, or this would
    // remove the opening bracket.
    manyPathsJson.chop(1);
    manyPathsJson += ']';
    SimMachine sim(
            { { QStringLiteral("machine.json"),
                machineWithVolumes(
                        '['
                        + volume(1, R"("\\Device\\HarddiskVolume1")", R"(["C:\\", "E:\\Data\\"])")
                        + ',' + volume(2, R"("\\Device\\HarddiskVolume2")", manyPathsJson) + ','
                        + volume(3, R"("\\Device\\CdRom0")", "null") + ']') } });
    QVERIFY(sim.isSeeded());

    const QList<VolumeInfo> volumes = volumeDevices();
    QCOMPARE(volumes.size(), 3);
    QCOMPARE(volumes.at(0).deviceName(), QStringLiteral("\\Device\\HarddiskVolume1"));
    QCOMPARE(volumes.at(0).mountPaths(),
             (QStringList { QStringLiteral("C:\\"), QStringLiteral("E:\\Data\\") }));
    QCOMPARE(volumes.at(1).mountPaths(), manyPaths);
    // A failing mount-path query leaves the volume without mount paths.
    QCOMPARE(volumes.at(2).deviceName(), QStringLiteral("\\Device\\CdRom0"));
    QCOMPARE(volumes.at(2).mountPaths(), QStringList());
}

void TestVolumes::failures_data()
{
    QTest::addColumn<QByteArray>("volumes");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("listed");

    // The rows after the first place this volume before the entry that fails, and two of them also
    // behind it. Their expected count of 1 means that the scan ends at the failure: what was found
    // before stays, what follows is not listed.
    const QByteArray good = volume(1, R"("\\Device\\HarddiskVolume1")", R"(["C:\\"])");
    // An object in place of the list makes the very first call fail, so nothing is listed.
    QTest::newRow("FindFirstVolumeW fails")
            << QByteArray(R"({"error": 21})")
            << QStringLiteral("FindFirstVolumeW failed with error code 21") << 0;
    QTest::newRow("FindNextVolumeW fails")
            << QByteArray('[' + good + R"(, {"error": 5}, )" + good + ']')
            << QStringLiteral("FindNextVolumeW failed with error code 5") << 1;
    QTest::newRow("bad volume name")
            << QByteArray('[' + good + R"(, {"name": "Volume{x}", "device": "\\Device\\X"}])")
            << QStringLiteral("FindFirstVolumeW/FindNextVolumeW returned a bad path: Volume{x}")
            << 1;
    // The null device makes the query for the second volume fail, although its name is good.
    QTest::newRow("QueryDosDeviceW fails")
            << QByteArray('[' + good + ',' + volume(2, "null", "[]") + ',' + good + ']')
            << QStringLiteral("QueryDosDeviceW failed with error code 2") << 1;
}

void TestVolumes::failures()
{
    QFETCH(QByteArray, volumes);
    QFETCH(QString, warning);
    QFETCH(int, listed);
    SimMachine sim({ { QStringLiteral("machine.json"), machineWithVolumes(volumes) } });
    QVERIFY(sim.isSeeded());

    // Has to come before the call. The text must match exactly, and the test also fails if the
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    QCOMPARE(volumeDevices().size(), listed);
}

// A path is changed only if its volume has exactly one mount path. With none or several, or on an
// unknown volume, it comes back as it was.
void TestVolumes::drivePath_data()
{
    QTest::addColumn<QString>("devicePath");
    QTest::addColumn<QString>("drivePath");

    QTest::newRow("mounted once") << QStringLiteral("\\Device\\HarddiskVolume3\\Tools\\app.exe")
                                  << QStringLiteral("C:\\Tools\\app.exe");
    // Volume 4 is mounted at C:\Mnt\Four, so a backslash has to be put between the folder and
    // app.exe.
    QTest::newRow("mount folder without a trailing backslash")
            << QStringLiteral("\\Device\\HarddiskVolume4\\app.exe")
            << QStringLiteral("C:\\Mnt\\Four\\app.exe");
    QTest::newRow("mounted twice") << QStringLiteral("\\Device\\HarddiskVolume2\\app.exe")
                                   << QStringLiteral("\\Device\\HarddiskVolume2\\app.exe");
    QTest::newRow("not mounted") << QStringLiteral("\\Device\\HarddiskVolume1\\app.exe")
                                 << QStringLiteral("\\Device\\HarddiskVolume1\\app.exe");
    QTest::newRow("device names are case-sensitive")
            << QStringLiteral("\\device\\harddiskvolume3\\app.exe")
            << QStringLiteral("\\device\\harddiskvolume3\\app.exe");
    // Volume 3 is no prefix of volume 30.
    QTest::newRow("longer device number") << QStringLiteral("\\Device\\HarddiskVolume30\\app.exe")
                                          << QStringLiteral("D:\\app.exe");
    QTest::newRow("unknown volume") << QStringLiteral("\\Device\\Mup\\server\\share\\app.exe")
                                    << QStringLiteral("\\Device\\Mup\\server\\share\\app.exe");
}

void TestVolumes::drivePath()
{
    QFETCH(QString, devicePath);
    QFETCH(QString, drivePath);
    // Volume 3 stands before volume 30, so comparing only the beginning of the path would hit the
    // wrong volume first.
    const QList<VolumeInfo> volumes {
        VolumeInfo(QStringLiteral("\\Device\\HarddiskVolume1"), {}),
        VolumeInfo(QStringLiteral("\\Device\\HarddiskVolume2"),
                   { QStringLiteral("E:\\"), QStringLiteral("C:\\Data\\") }),
        VolumeInfo(QStringLiteral("\\Device\\HarddiskVolume3"), { QStringLiteral("C:\\") }),
        VolumeInfo(QStringLiteral("\\Device\\HarddiskVolume4"),
                   { QStringLiteral("C:\\Mnt\\Four") }),
        VolumeInfo(QStringLiteral("\\Device\\HarddiskVolume30"), { QStringLiteral("D:\\") }),
    };
    QCOMPARE(toDrivePath(volumes, devicePath), drivePath);
}

void TestVolumes::processImagePath_data()
{
    QTest::addColumn<int>("processId");
    QTest::addColumn<QString>("path");

    QTest::newRow("module file name preferred") << 100 << QStringLiteral("C:\\Quarv\\quarv.exe");
    QTest::newRow("image file name mapped") << 200 << QStringLiteral("C:\\Tools\\tool.exe");
    QTest::newRow("image file name on an unmapped volume")
            << 300 << QStringLiteral("\\Device\\HarddiskVolume9\\x.exe");
    // Process 400 can be opened but has no name, 500 has a name but cannot be opened, and 600 is
    // not in the list. The path is empty for each of them.
    QTest::newRow("neither name") << 400 << QString();
    QTest::newRow("access denied") << 500 << QString();
    QTest::newRow("no such process") << 600 << QString();
    QTest::newRow("unknown process id") << -1 << QString();
}

void TestVolumes::processImagePath()
{
    QFETCH(int, processId);
    QFETCH(QString, path);
    // The two names of process 100 differ, so the result shows which one was taken. No volumes are
    // given, so those of the fresh machine apply: HarddiskVolume3 is C:\, and HarddiskVolume9 does
    // not exist.
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"processes": [
        {"pid": 100, "moduleFileName": "C:\\Quarv\\quarv.exe",
         "imageFileName": "\\Device\\HarddiskVolume3\\Elsewhere\\quarv.exe"},
        {"pid": 200, "imageFileName": "\\Device\\HarddiskVolume3\\Tools\\tool.exe"},
        {"pid": 300, "imageFileName": "\\Device\\HarddiskVolume9\\x.exe"},
        {"pid": 400},
        {"pid": 500, "canOpen": false, "moduleFileName": "C:\\Secret\\service.exe"}
    ]})" } });
    QVERIFY(sim.isSeeded());

    QCOMPARE(::processImagePath(volumeDevices(), processId), path);
}

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
