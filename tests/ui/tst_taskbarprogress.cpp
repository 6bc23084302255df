#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "tests/support/simmachine.h"
#include "tests/support/whenmodal.h"
#include "ui/installdialog.h"
#include "ui/proxycredentialsdialog.h"

#include <QJsonObject>
#include <QThread>
#include <QWindow>
#include <QtTest>

// The install window's taskbar button as the simulated shell records it
// (events.log): its progress follows the window's bar, an error shows red,
// the end clears it, and the button flashes when the window needs the user
// while another program is in front.
class tst_TaskbarProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheInstall();
    void flashes_data();
    void flashes();
};

namespace {

// The taskbar calls for the window, one line each: "TBPF_NORMAL" for a
// state, "30/60" for a value.
QStringList taskbarCalls(const QWidget &window)
{
    QStringList calls;
    for (const QJsonObject &event : simEvents(QStringLiteral("taskbar"))) {
        if (event.value(QStringLiteral("handle")).toVariant().toLongLong()
            != qint64(window.windowHandle()->winId())) {
            calls << QStringLiteral("another window");
        } else if (event.value(QStringLiteral("call")).toString()
                   == QLatin1String("SetProgressState")) {
            calls << event.value(QStringLiteral("state")).toString();
        } else {
            calls << QStringLiteral("%1/%2")
                             .arg(event.value(QStringLiteral("completed")).toInt())
                             .arg(event.value(QStringLiteral("total")).toInt());
        }
    }
    return calls;
}

QStringList texts(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromLatin1(text);
    return list;
}

} // namespace

void tst_TaskbarProgress::initTestCase()
{
    initResources();
    // Nowhere to send reports or ask for the manifest: the tests drive the
    // window through the engine's signals.
    qputenv("QUARV_SETUP_SERVER", "");
    qputenv("QUARV_DOWNLOAD_SERVER", "");
}

void tst_TaskbarProgress::followsTheInstall()
{
    SimMachine machine;
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    InstallerManager *engine = core.installerManager();

    emit engine->progressed(0, 0); // the package's size is not known
    emit engine->progressed(30, 60);
    emit engine->progressed(30, 60); // nothing new to show
    emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    emit engine->errorWithdrawn(); // tried again
    emit engine->progressed(45, 60);
    emit engine->progressed(0, 0);
    emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    emit engine->errorWithdrawn();
    emit engine->progressed(60, 60);
    emit engine->installed();

    QCOMPARE(taskbarCalls(dialog),
             texts({ "TBPF_INDETERMINATE", "TBPF_NORMAL", "30/60", "TBPF_ERROR", "TBPF_NORMAL",
                     "45/60", "TBPF_INDETERMINATE",
                     // An error without a share shows the whole bar red.
                     "TBPF_ERROR", "1/1", "TBPF_NORMAL", "60/60", "TBPF_NOPROGRESS" }));
}

void tst_TaskbarProgress::flashes_data()
{
    QTest::addColumn<QString>("need");
    QTest::addColumn<bool>("inFront");
    for (const char *need : { "error", "question", "done" }) {
        QTest::addRow("%s, window in front", need) << QString::fromLatin1(need) << true;
        QTest::addRow("%s, another program in front", need) << QString::fromLatin1(need) << false;
    }
}

void tst_TaskbarProgress::flashes()
{
    QFETCH(QString, need);
    QFETCH(bool, inFront);
    SimMachine machine;
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTRY_VERIFY(dialog.isActiveWindow());
    if (!inFront) // the user went to another program
        QApplication::setActiveWindow(nullptr);
    InstallerManager *engine = core.installerManager();

    if (need == QLatin1String("error")) {
        emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    } else if (need == QLatin1String("done")) {
        emit engine->installed();
    } else {
        // The proxy asks for a login, as the engine's download thread does.
        bool asked = false;
        whenModal<ProxyCredentialsDialog>(
                [&](ProxyCredentialsDialog *question) {
                    asked = true;
                    question->reject();
                },
                &dialog);
        const std::unique_ptr<QThread> download(QThread::create([&core] {
            core.proxyCredentials()->login(QStringLiteral("proxy.example:3128"), std::nullopt);
        }));
        download->start();
        QTRY_VERIFY(asked);
        QTRY_VERIFY(download->isFinished());
    }

    const QList<QJsonObject> flashes = simEvents(QStringLiteral("FlashWindowEx"));
    QCOMPARE(flashes.size(), inFront ? 0 : 1);
    for (const QJsonObject &flash : flashes) {
        QCOMPARE(flash.value(QStringLiteral("handle")).toVariant().toLongLong(),
                 qint64(dialog.windowHandle()->winId()));
        // The taskbar button, until the window comes to the front.
        QCOMPARE(flash.value(QStringLiteral("flags")).toInt(), 0x2 | 0xC);
    }
}

QTEST_MAIN(tst_TaskbarProgress)
#include "tst_taskbarprogress.moc"
