/*
 * Exercises a live SingleApplication from within its own process: plain TCP clients connect to its
 * message port, and signal spies or a window's state show what came of it. The QTRY macros keep
 * events running while they wait, which lets client and receiver share one thread. main has to
 * create the application before the slots run, because they reach it through qApp.
 */
#include "app/singleapplication.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QWidget>
#include <QtTest>

// This test process is itself the first instance: its application object is a
// SingleApplication, so the message channel on 127.0.0.1:58300 is its own.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void firstInstanceHoldsKeyAndListens();
    void messages_data();
    void messages();
    void silentClientIsDropped();
    void messageActivatesWindow();

private:
    // The cast holds because main makes a SingleApplication the process's application object.
    static SingleApplication *app() { return static_cast<SingleApplication *>(qApp); }
    void send(const QByteArray &bytes);
};

void TestSingleApplication::firstInstanceHoldsKeyAndListens()
{
    QVERIFY(!app()->isRunning());
    // Checking again must not mistake this process's own hold on the key for another instance.
    QVERIFY(!app()->recheckRunning());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, SingleApplication::messagePort);
    QVERIFY(probe.waitForConnected(2000));
}

// The client is closed as it leaves scope, so the receiver sees the bytes followed by a
// disconnect.
void TestSingleApplication::send(const QByteArray &bytes)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, SingleApplication::messagePort);
    QVERIFY(client.waitForConnected(2000));
    client.write(bytes);
    QVERIFY(client.waitForBytesWritten(2000));
}

void TestSingleApplication::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << QByteArray("hello") << QStringLiteral("hello");
    // The explicit length of 6 keeps the NUL and the two letters after it in the array; the
    // message must end before the NUL.
    QTest::newRow("up to the NUL") << QByteArray("hel\0lo", 6) << QStringLiteral("hel");
    // Five characters in seven bytes, as ü and ß take two each, so decoding byte by byte would
    // fail here.
    QTest::newRow("UTF-8") << QByteArray("Grüße") << QStringLiteral("Grüße");
}

void TestSingleApplication::messages()
{
    QFETCH(QByteArray, bytes);
    QSignalSpy spy(app(), &SingleApplication::messageAvailable);
    send(bytes);
    QTRY_COMPARE(spy.count(), 1);
    QTEST(spy.first().first().toString(), "message");
}

// A client that connects but sends nothing must be disconnected by the application, no sooner than
// 900 ms and within 5 seconds, without a message being announced.
void TestSingleApplication::silentClientIsDropped()
{
    QSignalSpy spy(app(), &SingleApplication::messageAvailable);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, SingleApplication::messagePort);
    QVERIFY(client.waitForConnected(2000));
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(timer.elapsed() >= 900);
    QCOMPARE(spy.count(), 0);
}

void TestSingleApplication::messageActivatesWindow()
{
    QWidget window;
    window.showMinimized();
    QVERIFY(window.isMinimized());
    // With true, a message must bring the window out of its minimized state; the second half
    // passes false and expects it to stay minimized.
    app()->setActivationWindow(&window, true);
    send("raise");
    QTRY_VERIFY(!window.isMinimized());

    // The window would be raised as the message is handed out, not later.
    app()->setActivationWindow(&window, false);
    window.showMinimized();
    QSignalSpy received(app(), &SingleApplication::messageAvailable);
    send("raise");
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(window.isMinimized());
}

// Written out because QTEST_MAIN would create an application object of its own. The process id in
// the key keeps other runs of this test from counting as the first instance.
int main(int argc, char *argv[])
{
    SingleApplication app(
            argc, argv,
            QStringLiteral("quarv-test-app-%1").arg(QCoreApplication::applicationPid()));
    TestSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapplication.moc"
