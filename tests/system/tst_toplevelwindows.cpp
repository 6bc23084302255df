/*
 * Checks that enumerateWindows() lists the windows that have a title and finds the process and
 * program behind them. The fixture joins windows to processes by pid, so one call covers a process
 * with a module file name, one with only a device path, one that cannot be opened and a window
 * without an owner.
 */
#include "system/toplevelwindows.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestTopLevelWindows : public QObject
{
    Q_OBJECT

private slots:
    void windows();
};

void TestTopLevelWindows::windows()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({
        "processes": [
            {"pid": 10, "moduleFileName": "C:\\Quarv\\quarv.exe"},
            {"pid": 20, "imageFileName": "\\Device\\HarddiskVolume3\\Tools\\tool.exe"},
            {"pid": 30, "canOpen": false}
        ],
        "windows": [
            {"handle": 1001, "title": "Quarv", "pid": 10},
            {"handle": 1002, "title": "", "pid": 10},
            {"handle": 1003, "pid": 20},
            {"handle": 1004, "title": "Hidden helper", "pid": 20},
            {"handle": 1005, "title": "Protected", "pid": 30},
            {"handle": 1006, "title": "Gone owner"}
        ]
    })" } });
    QVERIFY(sim.isSeeded());

    // Six windows go in and four come out: 1002 has an empty title and 1003 has none, so index 1
    // below is window 1004.
    const QList<WindowInfo> windows = enumerateWindows();
    QStringList titles;
    for (const WindowInfo &window : windows)
        titles.append(window.title());
    QCOMPARE(titles,
             (QStringList { QStringLiteral("Quarv"), QStringLiteral("Hidden helper"),
                            QStringLiteral("Protected"), QStringLiteral("Gone owner") }));

    QCOMPARE(windows.at(0).handle(), reinterpret_cast<platform::HWND>(1001));
    QCOMPARE(windows.at(0).processId(), 10);
    QCOMPARE(windows.at(0).programPath(), QStringLiteral("C:\\Quarv\\quarv.exe"));
    // The device path is mapped through the volumes of the fresh machine, where HarddiskVolume3 is
    // mounted at C:\.
    QCOMPARE(windows.at(1).programPath(), QStringLiteral("C:\\Tools\\tool.exe"));
    // A process that cannot be opened leaves the path empty.
    QCOMPARE(windows.at(2).processId(), 30);
    QCOMPARE(windows.at(2).programPath(), QString());
    // A window without a pid gets -1 as its process id, and its path stays empty.
    QCOMPARE(windows.at(3).processId(), -1);
    QCOMPARE(windows.at(3).programPath(), QString());
}

QTEST_GUILESS_MAIN(TestTopLevelWindows)
#include "tst_toplevelwindows.moc"
