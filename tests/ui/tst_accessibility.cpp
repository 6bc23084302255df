#include "core/coremanager.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "tests/ui/accessibilityrecorder.h"
#include "tests/support/whenmodal.h"
#include "ui/elevationdialog.h"
#include "ui/installdialog.h"
#include "ui/proxycredentialsdialog.h"
#include "ui/uninstalldialog.h"

#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QClipboard>
#include <QLabel>
#include <QMetaEnum>
#include <QtTest>

namespace {

const InstallerError serverError { InstallerError::Kind::DownloadFailed, 503, {},
                                   InstallerError::Cause::ServerAnswered };

// The window's accessible objects that a screen reader shows, in the order
// it walks them: hidden ones are left out.
QList<QAccessibleInterface *> shownObjects(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> found;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child || child->state().invisible)
            continue;
        found.append(child);
        found.append(shownObjects(child));
    }
    return found;
}

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// The controls, pictures, banners and bars that a screen reader reaches, as
// "Role: name".
QStringList controls(QWidget *window)
{
    const QList<QAccessible::Role> roles { QAccessible::PushButton, QAccessible::Link,
                                           QAccessible::ProgressBar, QAccessible::AlertMessage,
                                           QAccessible::Graphic };
    QStringList found;
    for (QAccessibleInterface *object :
         shownObjects(QAccessible::queryAccessibleInterface(window))) {
        if (roles.contains(object->role()))
            found.append(roleName(object->role()) + QStringLiteral(": ")
                         + object->text(QAccessible::Name));
    }
    return found;
}

// The buttons and links that do not say what they do.
QStringList undescribed(QWidget *window)
{
    QStringList found;
    for (QAccessibleInterface *object :
         shownObjects(QAccessible::queryAccessibleInterface(window))) {
        const bool control
                = object->role() == QAccessible::PushButton || object->role() == QAccessible::Link;
        if (control && object->text(QAccessible::Description).isEmpty())
            found.append(object->text(QAccessible::Name));
    }
    return found;
}

// An install window on the screen, with the manifest loaded.
struct InstallWindow
{
    CoreManager core { RunMode::Install };
    InstallDialog dialog { &core };
    InstallerManager *const engine = core.installerManager();

    InstallWindow()
    {
        dialog.show();
        emit engine->instructionsLoaded();
    }
};

QAccessibleInterface *accessible(QWidget *window, const char *name)
{
    return QAccessible::queryAccessibleInterface(
            window->findChild<QWidget *>(QLatin1String(name)));
}

} // namespace

// What a screen reader finds in the windows and hears from them: every
// control with its name and role, the banners as alerts, links that can be
// followed, and an alert for each error, for the end, and for the milestones
// of the progress, with the words on screen.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void tree_data();
    void tree();
    void linksAreFollowed();
    void announcements();
    void stallIsAnnounced();
    void removalEndIsAnnounced();
    void questionsAreAnnounced();
};

void tst_Accessibility::tree_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("expected");

    const QString logo = QStringLiteral("Graphic: Quarv");
    const QString install = QStringLiteral("Button: Install");
    QTest::newRow("ready") << "ready" << QStringList { logo, install };
    QTest::newRow("progress") << "progress"
                              << QStringList { logo, QStringLiteral("ProgressBar: Progress"),
                                               install };
    QTest::newRow("error")
            << "error"
            << QStringList { logo,
                             QStringLiteral("AlertMessage: Cannot download installation files.\n"
                                            "HTTP status 503.\nThe server has a problem of its "
                                            "own (status 503). Please try again later.\nIt might "
                                            "help to restart this installer or your system"),
                             QStringLiteral("Graphic: Error"), QStringLiteral("Link: Try again"),
                             QStringLiteral("Link: Contact support"),
                             QStringLiteral("Link: Copy details"), install };
    QTest::newRow("installed")
            << "installed"
            << QStringList { logo,
                             QStringLiteral("AlertMessage: Installation is complete. You may "
                                            "close this window now."),
                             QStringLiteral("Graphic: Success"), QStringLiteral("Button: Close") };
}

// In each state, the window's tree holds its controls with their names and
// roles, and each button and link says what it does; the error banner is an
// alert that says the error and its cause.
void tst_Accessibility::tree()
{
    QFETCH(QString, state);
    QFETCH(QStringList, expected);
    qputenv("QUARV_SUPPORT_ADDRESS", "help@quarv.example");

    InstallWindow window;
    InstallDialog &dialog = window.dialog;
    InstallerManager *engine = window.engine;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (state == QLatin1String("progress")) {
        emit engine->progressed(3, 10);
        emit engine->statusMessage(QStringLiteral("Downloading"));
    } else if (state == QLatin1String("error")) {
        emit engine->failed(serverError);
    } else if (state == QLatin1String("installed")) {
        emit engine->installed();
    }
    QCOMPARE(controls(&dialog), expected);
    QCOMPARE(undescribed(&dialog), QStringList());

    if (state == QLatin1String("progress")) {
        QAccessibleValueInterface *value = accessible(&dialog, "progressBar")->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 3);
        QCOMPARE(value->maximumValue().toInt(), 10);
    }
    if (state == QLatin1String("error"))
        QCOMPARE(accessible(&dialog, "messageAlert")->text(QAccessible::Description),
                 QStringLiteral("Error"));
}

// A screen reader follows each link with its default action, as Enter does.
void tst_Accessibility::linksAreFollowed()
{
    InstallWindow window;
    InstallDialog &dialog = window.dialog;
    emit window.engine->failed(serverError);
    for (const char *name : { "retryLabel", "supportLabel", "copyLabel" }) {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        QSignalSpy followed(label, &QLabel::linkActivated);
        QAccessibleActionInterface *actions = accessible(&dialog, name)->actionInterface();
        QVERIFY2(actions, name);
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        if (QLatin1String(name) == QLatin1String("supportLabel"))
            continue; // it would open the mail program
        AccessibilityRecorder recorder;
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(followed.size(), 1);
        // Copying is said, as the link's words change.
        if (QLatin1String(name) == QLatin1String("copyLabel"))
            QCOMPARE(recorder.events(QAccessible::Alert),
                     QStringList { QStringLiteral("copyLabel: Details copied") });
    }
    QVERIFY(QGuiApplication::clipboard()->text().contains(
            QLatin1String("The server has a problem of its own (status 503).")));
}

// The engine's run as a screen reader hears it: the first status, the
// status at each quarter of the download and of the unpacking, the error
// with its cause, the banner of a newer installer, and the end.
void tst_Accessibility::announcements()
{
    AccessibilityRecorder recorder;
    InstallWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    InstallerManager *engine = window.engine;
    recorder.clear();

    for (int percent = 0; percent <= 100; percent += 5) {
        emit engine->progressed(percent, 100);
        emit engine->statusMessage(QStringLiteral("Downloading (%1 %)").arg(percent));
    }
    for (int file = 0; file < 8; ++file) {
        emit engine->progressed(file, 8);
        emit engine->statusMessage(QStringLiteral("Extracting file %1").arg(file));
    }
    emit engine->failed(serverError);
    emit engine->errorWithdrawn();
    emit engine->installerUpdateAvailable(Model::RemoteFile());
    emit engine->installed();

    QCOMPARE(recorder.events(QAccessible::Alert),
             (QStringList {
                     QStringLiteral("statusLabel: Downloading (0 %)"),
                     QStringLiteral("statusLabel: Downloading (25 %)"),
                     QStringLiteral("statusLabel: Downloading (50 %)"),
                     QStringLiteral("statusLabel: Downloading (75 %)"),
                     QStringLiteral("statusLabel: Downloading (100 %)"),
                     QStringLiteral("statusLabel: Extracting file 0"),
                     QStringLiteral("statusLabel: Extracting file 2"),
                     QStringLiteral("statusLabel: Extracting file 4"),
                     QStringLiteral("statusLabel: Extracting file 6"),
                     QStringLiteral("messageAlert: Cannot download installation files.\nHTTP "
                                    "status 503.\nThe server has a problem of its own (status "
                                    "503). Please try again later.\nIt might help to restart "
                                    "this installer or your system"),
                     QStringLiteral("alert: A new version of this installer is available.\nClick "
                                    "here to download."),
                     QStringLiteral("messageAlert: Installation is complete. You may close this "
                                    "window now."),
             }));
    // Qt's own events for the changed texts and values go out too.
    QVERIFY(recorder.events(QAccessible::NameChanged)
                    .contains(QStringLiteral("statusLabel: Extracting file 7")));
    QVERIFY(!recorder.events(QAccessible::ValueChanged).isEmpty());
}

// A download that receives nothing for a while says so, and the screen
// reader hears it.
void tst_Accessibility::stallIsAnnounced()
{
    AccessibilityRecorder recorder;
    InstallWindow window;
    InstallerManager *engine = window.engine;
    emit engine->progressed(32, 100);
    emit engine->statusMessage(QStringLiteral("Downloading"));
    emit engine->downloadProgressed(12996198, 39845888);
    const QString notice = QStringLiteral(
            "paceLabel: Waiting for the network… The installer tries again by itself.");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events(QAccessible::Alert).contains(notice), 8000);
    QCOMPARE(recorder.events(QAccessible::Alert).count(notice), 1);
}

void tst_Accessibility::removalEndIsAnnounced()
{
    AccessibilityRecorder recorder;
    CoreManager core(RunMode::Remove);
    UninstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(controls(&dialog),
             (QStringList { QStringLiteral("Graphic: Quarv"), QStringLiteral("Button: Yes"),
                            QStringLiteral("Button: No") }));
    QCOMPARE(undescribed(&dialog), QStringList());
    emit core.installerManager()->uninstalled();
    QCOMPARE(recorder.events(QAccessible::Alert),
             QStringList { QStringLiteral("messageAlert: Finished.\nYou may close this window now.") });
}

// The questions that stop the installation say what they ask as they open.
void tst_Accessibility::questionsAreAnnounced()
{
    AccessibilityRecorder recorder;
    whenModal<ElevationDialog>([](ElevationDialog *dialog) { dialog->close(); });
    static_cast<void>(ElevationDialog::ask(nullptr, QStringLiteral("Administrator rights"),
                                           QStringLiteral("Windows will ask for the rights."),
                                           ElevationDialog::OkButton::Shown,
                                           QStringLiteral("Other Option")));
    whenModal<ProxyCredentialsDialog>([](ProxyCredentialsDialog *dialog) { dialog->close(); });
    static_cast<void>(ProxyCredentialsDialog::ask(nullptr, QStringLiteral("proxy:3128"), false));

    const QStringList alerts = recorder.events(QAccessible::Alert);
    QCOMPARE(alerts.size(), 2);
    QCOMPARE(alerts.first(), QStringLiteral("textLabel: Windows will ask for the rights."));
    QVERIFY2(alerts.last().startsWith(QLatin1String("textLabel: "))
                     && alerts.last().contains(QLatin1String("proxy:3128")),
             qPrintable(alerts.last()));
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
