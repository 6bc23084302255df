#include "platform/windows_ui.h"
#include "tests/support/simmachine.h"

#include <QJsonArray>
#include <QtTest>

#include <thread>

using namespace platform;

namespace {

// A file that is missing or does not parse gives an empty object, from which windowHandles makes
// an empty list.
QJsonObject machineJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keeps the order of the file, so comparing lists also checks that the remaining windows were not
// reordered.
QList<qint64> windowHandles(const QJsonObject &machine)
{
    QList<qint64> handles;
    for (const QJsonValue &window : machine.value(QStringLiteral("windows")).toArray())
        handles.append(window.toObject().value(QStringLiteral("handle")).toVariant().toLongLong());
    return handles;
}

// The handle is just a number from machine.json in pointer form; it must not be dereferenced.
HWND window(std::uintptr_t handle)
{
    return reinterpret_cast<HWND>(handle);
}

// Windows 11 and 22 share a process, so closing 22 shows that removal goes by handle and not by
// pid. The layout matters as well, as one test compares the file with this text byte for byte.
const QByteArray threeWindows = R"({
    "version": "10.0.22631",
    "windows": [
        {"handle": 11, "title": "Quarv", "pid": 100},
        {"handle": 22, "title": "Quarv - Settings", "pid": 100},
        {"handle": 33, "title": "Other", "pid": 200}
    ]
})";

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT

private slots:
    void closeRemovesWindowAndRecordsIt_data();
    void closeRemovesWindowAndRecordsIt();
    void invalidWindowAndOtherMessages();
    void concurrentClosersLoseNothing();
};

void TestWindowClose::closeRemovesWindowAndRecordsIt_data()
{
    QTest::addColumn<bool>("post");
    QTest::newRow("PostMessageW") << true;
    QTest::newRow("SendMessageW") << false;
}

void TestWindowClose::closeRemovesWindowAndRecordsIt()
{
    QFETCH(bool, post);
    SimMachine sim({ { QStringLiteral("machine.json"), threeWindows } });
    QVERIFY(sim.isSeeded());

    // The return values differ in meaning: PostMessageW tells whether the message was posted,
    // SendMessageW gives the result of handling it, which is 0 for a handled WM_CLOSE.
    if (post)
        QVERIFY(PostMessageW(window(22), WM_CLOSE, 0, 0));
    else
        QCOMPARE(SendMessageW(window(22), WM_CLOSE, 0, 0), LRESULT(0));

    const QJsonObject machine = machineJson(sim.filePath(QStringLiteral("machine.json")));
    QCOMPARE(windowHandles(machine), (QList<qint64> { 11, 33 }));
    // The rest of the machine stays as it was.
    QCOMPARE(machine.value(QStringLiteral("version")).toString(), QStringLiteral("10.0.22631"));
    QCOMPARE(GetWindowTextW(window(22), nullptr, 0), 0);

    // The title and pid are gone from machine.json by now, so the log entry has to have been
    // filled from the window's data.
    const QJsonObject event = lastSimEvent(QStringLiteral("WM_CLOSE"));
    QCOMPARE(event.value(QStringLiteral("call")).toString(),
             post ? QStringLiteral("PostMessageW") : QStringLiteral("SendMessageW"));
    QCOMPARE(event.value(QStringLiteral("handle")).toInt(), 22);
    QCOMPARE(event.value(QStringLiteral("title")).toString(), QStringLiteral("Quarv - Settings"));
    QCOMPARE(event.value(QStringLiteral("pid")).toInt(), 100);
}

void TestWindowClose::invalidWindowAndOtherMessages()
{
    {
        // Closing on a fresh machine finds nothing and writes no machine.json.
        SimMachine fresh;
        QVERIFY(!PostMessageW(window(11), WM_CLOSE, 0, 0));
        QCOMPARE(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        QVERIFY(!QFile::exists(fresh.filePath(QStringLiteral("machine.json"))));
    }
    SimMachine sim({ { QStringLiteral("machine.json"), threeWindows } });
    QVERIFY(sim.isSeeded());

    // No window has handle 44, and the null handle below is refused in the same way.
    QVERIFY(!PostMessageW(window(44), WM_CLOSE, 0, 0));
    QCOMPARE(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    QVERIFY(!PostMessageW(nullptr, WM_CLOSE, 0, 0));
    // A message other than WM_CLOSE reaches the window and changes nothing.
    QVERIFY(PostMessageW(window(11), 0x0012 /* WM_QUIT */, 0, 0));

    QCOMPARE(windowHandles(machineJson(sim.filePath(QStringLiteral("machine.json")))),
             (QList<qint64> { 11, 22, 33 }));
    // The file as seeded, layout and all: nothing was written.
    {
        QFile file(sim.filePath(QStringLiteral("machine.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), threeWindows);
    }
    // Neither the refused closes nor the other message may leave a WM_CLOSE entry in the log.
    QVERIFY(lastSimEvent(QStringLiteral("WM_CLOSE")).isEmpty());

    // A machine.json that does not parse is never overwritten.
    {
        // The inner block closes the file, so the cut-off text is on disk before PostMessageW
        // reads it.
        QFile file(sim.filePath(QStringLiteral("machine.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ \"windows\": [");
    }
    QVERIFY(!PostMessageW(window(11), WM_CLOSE, 0, 0));
    QFile file(sim.filePath(QStringLiteral("machine.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{ \"windows\": ["));
}

void TestWindowClose::concurrentClosersLoseNothing()
{
    constexpr int windowCount = 40;
    QJsonArray windows;
    for (int handle = 1; handle <= windowCount; ++handle) {
        windows.append(QJsonObject { { QStringLiteral("handle"), handle },
                                     { QStringLiteral("title"), QStringLiteral("W%1").arg(handle) },
                                     { QStringLiteral("pid"), 7 } });
    }
    SimMachine sim(
            { { QStringLiteral("machine.json"),
                QJsonDocument(QJsonObject { { QStringLiteral("windows"), windows } }).toJson() } });
    QVERIFY(sim.isSeeded());

    // Two closers remove interleaved windows; every removal must survive
    // the other's rewrites of machine.json.
    auto closeEvery = [](int first) {
        for (int handle = first; handle <= windowCount; handle += 2)
            PostMessageW(window(std::uintptr_t(handle)), WM_CLOSE, 0, 0);
    };
    std::thread odd(closeEvery, 1);
    std::thread even(closeEvery, 2);
    odd.join();
    even.join();

    QCOMPARE(windowHandles(machineJson(sim.filePath(QStringLiteral("machine.json")))),
             QList<qint64>());
    QCOMPARE(simEvents(QStringLiteral("WM_CLOSE")).size(), windowCount);
}

QTEST_GUILESS_MAIN(TestWindowClose)
#include "tst_windowclose.moc"
