#include "tests/support/simmachine.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The installer program itself, watched through its log on standard error.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startupLinesComeFirst();
    void noPluginFromTheEnvironment_data();
    void noPluginFromTheEnvironment();
};

void TestStartup::startupLinesComeFirst()
{
    SimMachine machine(
            { { QStringLiteral("machine.json"),
                R"({"version":"10.0.22631","isWow64Process2":{"nativeMachine":"arm64"}})" } });
    QVERIFY(machine.isSeeded());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARV_LOG"), QStringLiteral("stderr"));
    // Nothing leaves the machine.
    environment.insert(QStringLiteral("QUARV_DOWNLOAD_SERVER"), QString());
    environment.insert(QStringLiteral("QUARV_SETUP_SERVER"), QString());

    QProcess installer;
    installer.setProcessEnvironment(environment);
    installer.start(QStringLiteral(INSTALLER_PROGRAM), QStringList());
    QVERIFY(installer.waitForStarted());

    const QStringList expected { QStringLiteral("Installer started"),
                                 QStringLiteral("System version is: 10.0.22631"),
                                 QStringLiteral("Native arch: arm64"),
                                 QStringLiteral("Native bitness: 64 bit") };
    installer.setReadChannel(QProcess::StandardError);
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (output.count('\n') < expected.size() && installer.state() == QProcess::Running
           && waited.elapsed() < 20000) {
        installer.waitForReadyRead(1000);
        output += installer.readAllStandardError();
    }
    installer.kill();
    installer.waitForFinished();
    output += installer.readAllStandardError();
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));

    QVERIFY2(lines.size() >= expected.size(), qPrintable(lines.join(QLatin1Char('\n'))));
    for (int i = 0; i < expected.size(); ++i) {
        // "time: text", as the log shows its lines.
        QVERIFY2(lines.at(i).endsWith(QStringLiteral(": ") + expected.at(i)),
                 qPrintable(lines.at(i)));
        QVERIFY(lines.at(i).size() > expected.at(i).size() + 2);
    }
}

void TestStartup::noPluginFromTheEnvironment_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plug-in path") << "QT_PLUGIN_PATH" << PLANTED_PLUGINS;
    QTest::newRow("platform plug-in path")
            << "QT_QPA_PLATFORM_PLUGIN_PATH" << PLANTED_PLUGINS "/platforms";
}

// The elevated copy gets the user's environment, which any program of the
// user can set: the installer loads no plug-in from where it points.
void TestStartup::noPluginFromTheEnvironment()
{
    QFETCH(QString, variable);
    QFETCH(QString, folder);
    SimMachine machine;
    QVERIFY(machine.isSeeded());
    QTemporaryDir work; // where a core dump of Qt's refusal to start would land
    QVERIFY(work.isValid());
    const QString mark = work.filePath(QStringLiteral("mark"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARV_DOWNLOAD_SERVER"), QString());
    environment.insert(QStringLiteral("QUARV_SETUP_SERVER"), QString());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("planted"));
    environment.insert(QStringLiteral("QUARV_PLANTED_MARK"), mark);
    environment.insert(variable, folder);

    QProcess installer;
    installer.setProcessEnvironment(environment);
    installer.setWorkingDirectory(work.path());
    installer.start(QStringLiteral(INSTALLER_PROGRAM), QStringList());
    QVERIFY(installer.waitForStarted());
    // Without its platform the program cannot start; with the planted one it
    // cannot either, but only after loading it.
    QVERIFY(installer.waitForFinished(20000));
    QVERIFY2(!QFile::exists(mark), "the planted plug-in was loaded");
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
