#include "base/logmanager.h"
#include "core/coremanager.h"
#include "core/trustedcertificates.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "tests/support/connectproxy.h"
#include "tests/support/filecontent.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"
#include "tests/support/testmanifest.h"
#include "tests/support/whenmodal.h"
#include "tests/ui/dialogprobe.h"
#include "tests/ui/urlcatcher.h"
#include "ui/aboutdialog.h"
#include "ui/elevationdialog.h"
#include "ui/installdialog.h"
#include "ui/proxycredentialsdialog.h"
#include "ui/titlebar.h"
#include "ui/uninstalldialog.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The closing sentence of an error message; errors() expects it after the engine's text and a line
// break.
const QString hint = QStringLiteral("It might help to restart this installer or your system");
// 22 bytes repeated 5000 times make 110,000 bytes, so comparing the saved file also shows a
// download that was cut short.
const QByteArray newInstaller = QByteArray("MZ the next installer ").repeated(5000);
// A new installer that can start here: it notes the folder it was started in.
const QByteArray startingInstaller = "#!/bin/sh\npwd > started\n";

// A newer installer as the manifest announces it.
Model::RemoteFile announcedInstaller(const QString &url, const QByteArray &sha512)
{
    QJsonObject file;
    file.insert(QStringLiteral("os"), QStringLiteral("windows"));
    file.insert(QStringLiteral("url"), url);
    file.insert(QStringLiteral("version"), QStringLiteral("1.4.0"));
    // The digest comes in as 64 raw bytes and is announced as 128 hexadecimal digits.
    file.insert(QStringLiteral("checksums"),
                QJsonObject { { QStringLiteral("sha512"), QString::fromLatin1(sha512.toHex()) } });
    return Model::RemoteFile(file, Model::Version());
}

// The reports of that action that the setup service received, as JSON.
QList<QJsonObject> reports(const HttpsServer &server, const QString &action)
{
    QList<QJsonObject> found;
    for (const HttpsServer::Request &request : server.requests()) {
        // A body that is not JSON gives an empty object and so no matching action. The server's
        // list runs over all tests of the process, which is why callers compare with a count taken
        // beforehand.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.method == "POST" && body.value(QLatin1String("action")).toString() == action)
            found.append(body);
    }
    return found;
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? DialogProbe::nameOf(focus) : QStringLiteral("<none>");
}

QByteArray logText(CoreManager &core)
{
    QStringList texts;
    for (const LogLine &line : core.logManager()->lines())
        texts << line.text();
    return texts.join(QLatin1Char('\n')).toUtf8();
}

bool logHas(CoreManager &core, const QString &text)
{
    // Reads the lines afresh on each call, so it can be polled with QTRY_VERIFY while the log
    // grows.
    for (const LogLine &line : core.logManager()->lines())
        if (line.text().contains(text))
            return true;
    return false;
}

} // namespace

class tst_InstallDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startsOnTheWelcomePage();
    void progressPage();
    void unknownSizeShowsABusyBar();
    void keepsItsPlace();
    void slowManifestSaysConnecting();
    void stalledDownloadSaysSo();
    void noHelpButton();
    void errors_data();
    void errors();
    void errorTexts_data();
    void errorTexts();
    void errorCauses_data();
    void errorCauses();
    void copyDetails();
    void detailsHoldNoSecret_data();
    void detailsHoldNoSecret();
    void emptyErrorGoesBack();
    void success();
    void closeRequested();
    void installButton();
    void forceStartsAtOnce();
    void elevationQuestion_data();
    void elevationQuestion();
    void elevationQuestionEscaped();
    void modeTexts_data();
    void modeTexts();
    void chords_data();
    void chords();
    void updateBanner();
    void cancelledSaveStartsNoDownload();
    void selfUpdate_data();
    void selfUpdate();
    void startsTheSavedInstaller();
    void contactSupport();
    void keyboardOnly();
    void german();
    void escapeClosesWithCleanUp();

private:
    // Receives the mailto addresses for the whole run. Tests that count them clear the list first.
    UrlCatcher m_mail;
    // A member, because QTemporaryDir deletes its folder when destroyed and the certificate files
    // are wanted for the whole run.
    QTemporaryDir m_certificateFolder;
    HttpsServer *m_server = nullptr;
    // The download server: it takes the engine's requests and never answers,
    // so the engine stays quiet while a test drives the window.
    QTcpServer m_silent;
    QString silentOrigin() const
    {
        // The port is known once m_silent listens, so this is of use after initTestCase(). Nothing
        // here speaks TLS: an https request connects and then waits in its handshake.
        return QStringLiteral("https://127.0.0.1:%1").arg(m_silent.serverPort());
    }
};

void tst_InstallDialog::initTestCase()
{
    initResources();
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_mail, "open");

    QString error;
    const TestCertificate certificate = TestCertificate::create(m_certificateFolder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("QUARV_EXTRA_CA_CERTS", certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
    m_server = new HttpsServer(certificate.certificateFile, certificate.keyFile, this);
    QVERIFY(m_server->start());
    // The manifest's package never matches its digest, so an installation
    // ends with an empty temporary folder.
    const QByteArray manifest
            = QJsonDocument(
                      quarvManifest(QStringLiteral("2.0.0"),
                                    { productFile(m_server->origin() + QStringLiteral("/quarv.zip"),
                                                  QString(128, QLatin1Char('0'))) }))
                      .toJson();
    m_server->setHandler([manifest](const HttpsServer::Request &request) {
        if (request.path == "/Quarv_installer.exe")
            return HttpsServer::Response { 200, newInstaller, {} };
        if (request.path == "/starting.exe")
            return HttpsServer::Response { 200, startingInstaller, {} };
        if (request.path == "/setup/package.json")
            return HttpsServer::Response { 200, manifest, {} };
        if (request.path == "/quarv.zip")
            return HttpsServer::Response { 200, "not the package", {} };
        if (request.method == "POST") // the setup service
            return HttpsServer::Response { 200, "{}", { { "Content-Type", "application/json" } } };
        return HttpsServer::Response { 404, "not found", {} };
    });
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
}

void tst_InstallDialog::init()
{
    // Runs before each data row and puts back what an earlier one changed: errors() may empty the
    // support address, and escapeClosesWithCleanUp() points the downloads elsewhere.
    qputenv("QUARV_SUPPORT_ADDRESS", "help@quarv.example");
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
    qputenv("QUARV_DOWNLOAD_SERVER", silentOrigin().toUtf8());
}

void tst_InstallDialog::startsOnTheWelcomePage()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Quarv Installer 1.3.1"));
    // The probe asks for visibility relative to the window, so the answer holds although this
    // window is never shown.
    QVERIFY(!probe.shown("alert"));
    QVERIFY(dialog.minimumSize() == QSize(400, 275));

    CoreManager beta(RunMode::Install);
    // Set before the window is built, because its title is read right afterwards.
    beta.setBeta(true);
    InstallDialog betaDialog(&beta);
    QCOMPARE(betaDialog.windowTitle(), QStringLiteral("Quarv Installer 1.3.1 (Beta)"));
}

void tst_InstallDialog::progressPage()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    InstallerManager *engine = core.installerManager();

    emit engine->statusMessage(QStringLiteral("Downloading"));
    QCOMPARE(probe.page(), QStringLiteral("progressPage"));
    const QSize size = dialog.size();
    emit engine->statusMessage(
            QStringLiteral("Downloading files (12.5 MB of 40.0 MB complete) and much more text"));
    QCOMPARE(probe.statusText(),
             QStringLiteral("Downloading files (12.5 MB of 40.0 MB complete) and much more text"));
    QCOMPARE(dialog.size(), size);

    emit engine->progressed(30, 60);
    QCOMPARE(probe.bar()->value(), 30);
    QCOMPARE(probe.bar()->maximum(), 60);
    // The value comes before the maximum: one above the old maximum waits.
    emit engine->progressed(90, 120);
    QCOMPARE(probe.bar()->value(), 30);
    QCOMPARE(probe.bar()->maximum(), 120);

    // As the engine sends them, the bar first: the longer line that follows
    // wraps within the window's size and shows whole.
    emit engine->progressed(0, -1);
    emit engine->errorWithdrawn();
    const QString longLine = QStringLiteral("Downloading files (12.4 MB of 38.0 MB complete) "
                                            "from the server that is farther away");
    emit engine->progressed(1, 60);
    emit engine->statusMessage(longLine);
    QCOMPARE(dialog.size(), size);
    auto *status = probe.child<QLabel>("statusLabel");
    QVERIFY(status->fontMetrics().horizontalAdvance(longLine) > status->width());
    QTRY_VERIFY(status->fontMetrics()
                        .boundingRect(QRect(0, 0, status->width(), 1000), Qt::TextWordWrap,
                                      longLine)
                        .height()
                <= status->height());

    emit engine->progressed(0, -1);
    QCOMPARE(probe.page(), QStringLiteral("progressPage"));
    QVERIFY(!probe.shown("progressBar"));
    QVERIFY(!probe.shown("statusLabel"));
    emit engine->progressed(5, 10);
    QVERIFY(probe.shown("progressBar"));
    QVERIFY(probe.shown("statusLabel"));
}

// Served without a length, the package shows a moving bar and the bytes
// received so far.
void tst_InstallDialog::unknownSizeShowsABusyBar()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    InstallerManager *engine = core.installerManager();

    emit engine->progressed(0, 0);
    emit engine->statusMessage(QStringLiteral("Downloading files (1.5 MB of ? complete)"));
    QCOMPARE(probe.page(), QStringLiteral("progressPage"));
    QVERIFY(probe.shown("progressBar"));
    QCOMPARE(probe.bar()->minimum(), 0);
    QCOMPARE(probe.bar()->maximum(), 0); // Qt's busy indicator
    QVERIFY(probe.shown("statusLabel"));
    QCOMPARE(probe.statusText(), QStringLiteral("Downloading files (1.5 MB of ? complete)"));

    // The next part of the installation has a known size again.
    emit engine->progressed(2, 10);
    QCOMPARE(probe.bar()->maximum(), 10);
    QCOMPARE(probe.bar()->value(), 2);
}

// Once shown, the window stays where it is through every change of state,
// and it only grows, where the content needs more room.
void tst_InstallDialog::keepsItsPlace()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show(); // as the installer starts
    dialog.adjustAndCenter();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    InstallerManager *engine = core.installerManager();
    const QPoint position = dialog.pos();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 2);

    const QString longFolder = QStringLiteral("C:/Users/someone/AppData/Local/Programs/Quarv/")
                                       .repeated(6);
    const QList<QPair<QString, std::function<void()>>> states {
        { QStringLiteral("manifest loaded"), [&] { emit engine->instructionsLoaded(); } },
        { QStringLiteral("update banner"),
          [&] { emit engine->installerUpdateAvailable(Model::RemoteFile()); } },
        { QStringLiteral("status"),
          [&] { emit engine->statusMessage(QStringLiteral("Downloading")); } },
        { QStringLiteral("progress"), [&] { emit engine->progressed(3, 10); } },
        { QStringLiteral("busy"), [&] { emit engine->progressed(0, 0); } },
        { QStringLiteral("no bar"), [&] { emit engine->progressed(0, -1); } },
        { QStringLiteral("error"),
          [&] { emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} }); } },
        { QStringLiteral("error withdrawn"), [&] { emit engine->errorWithdrawn(); } },
        { QStringLiteral("long error"),
          [&] {
              emit engine->failed({ InstallerError::Kind::FilesNotRemoved, 0, longFolder });
          } },
        { QStringLiteral("installed"), [&] { emit engine->installed(); } },
    };
    QSize size = dialog.size();
    for (const auto &state : states) {
        state.second();
        QCoreApplication::processEvents();
        const QByteArray name = state.first.toUtf8();
        QVERIFY2(dialog.pos() == position, name);
        QVERIFY2(dialog.width() >= size.width() && dialog.height() >= size.height(), name);
        // The content has the room it needs, its wrapped lines included.
        QVERIFY2(dialog.width() >= dialog.sizeHint().width()
                         && dialog.height() >= dialog.heightForWidth(dialog.width())
                         && dialog.height() >= dialog.minimumSizeHint().height(),
                 name);
        size = dialog.size();
    }
}

// A manifest that does not come at once: a busy bar and "Connecting…"
// instead of an empty page, until it is there.
void tst_InstallDialog::slowManifestSaysConnecting()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QTRY_COMPARE(probe.page(), QStringLiteral("progressPage"));
    QCOMPARE(probe.statusText(), QStringLiteral("Connecting…"));
    QVERIFY(probe.shown("progressBar"));
    QCOMPARE(probe.bar()->maximum(), 0);

    emit core.installerManager()->instructionsLoaded();
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QVERIFY(probe.child<QPushButton>("installButton")->isEnabled());
}

// Five seconds without data: the second line says that the installer waits
// for the network and tries again by itself; data ends the notice, and an
// error ends the watch.
void tst_InstallDialog::stalledDownloadSaysSo()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    InstallerManager *engine = core.installerManager();
    emit engine->instructionsLoaded();
    emit engine->progressed(32, 100);
    emit engine->statusMessage(QStringLiteral("Downloading files (12.4 MB of 38.0 MB complete)"));
    emit engine->downloadProgressed(12996198, 39845888);
    auto *pace = probe.child<QLabel>("paceLabel");
    QVERIFY(probe.shown("paceLabel"));
    QCOMPARE(pace->text(), QString());
    const QSize size = dialog.size();

    QTRY_COMPARE_WITH_TIMEOUT(
            pace->text(),
            QStringLiteral("Waiting for the network… The installer tries again by itself."),
            8000);
    QCOMPARE(probe.statusText(), QStringLiteral("Downloading files (12.4 MB of 38.0 MB complete)"));
    QCOMPARE(dialog.size(), size);
    emit engine->downloadProgressed(13000000, 39845888);
    QCOMPARE(pace->text(), QString());

    emit engine->failed({ InstallerError::Kind::DownloadFailed, 0, {} });
    QCOMPARE(pace->text(), QString());
}

// No window of the installer has a "?" button in its title bar, Qt's own
// boxes included; every one keeps its close button.
void tst_InstallDialog::noHelpButton()
{
    removeContextHelpButtons(); // as the installer starts
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    CoreManager removal(RunMode::Remove);
    UninstallDialog uninstall(&removal);
    AboutDialog about(&dialog);
    ElevationDialog question(&dialog);
    ProxyCredentialsDialog proxy(QStringLiteral("proxy.example:8080"), false, &dialog);
    QList<QWidget *> windows { &dialog, &uninstall, &about, &question, &proxy };

    Qt::WindowFlags aboutQt;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        aboutQt = box->windowFlags();
        box->reject();
    });
    QTest::keyClick(&dialog, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(aboutQt != Qt::WindowFlags());

    QList<QPair<QString, Qt::WindowFlags>> flags { { QStringLiteral("About Qt"), aboutQt } };
    for (QWidget *window : windows)
        flags.append({ QString::fromLatin1(window->metaObject()->className()),
                       window->windowFlags() });
    for (const auto &window : flags) {
        QVERIFY2(!window.second.testFlag(Qt::WindowContextHelpButtonHint),
                 qPrintable(window.first));
        QVERIFY2(window.second.testFlag(Qt::WindowCloseButtonHint), qPrintable(window.first));
    }
}

void tst_InstallDialog::errors_data()
{
    QTest::addColumn<InstallerError>("error");
    QTest::addColumn<bool>("recoverable");
    QTest::addColumn<QByteArray>("supportAddress");
    QTest::addColumn<QString>("focus"); // where the focus goes

    const InstallerError download { InstallerError::Kind::DownloadNotWritable, 0, {} };
    const InstallerError installation { InstallerError::Kind::InstallationNotWritable, 0, {} };
    QTest::newRow("recoverable") << download << true << QByteArray("help@quarv.example")
                                 << "retryLabel";
    QTest::newRow("not recoverable") << installation << false << QByteArray("help@quarv.example")
                                     << "supportLabel";
    QTest::newRow("recoverable, no support address")
            << download << true << QByteArray() << "retryLabel";
    QTest::newRow("not recoverable, no support address")
            << installation << false << QByteArray() << "copyLabel";
}

void tst_InstallDialog::errors()
{
    QFETCH(InstallerError, error);
    QFETCH(bool, recoverable);
    QFETCH(QByteArray, supportAddress);
    QFETCH(QString, focus);
    qputenv("QUARV_SUPPORT_ADDRESS", supportAddress);

    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    DialogProbe probe { &dialog };
    emit core.installerManager()->statusMessage(QStringLiteral("Downloading"));
    emit core.installerManager()->failed(error);
    // Not on the disabled Install button: on what the user can do next.
    QCOMPARE(focusName(), focus);

    QCOMPARE(probe.page(), QStringLiteral("messagePage"));
    QCOMPARE(probe.messageText(), QStringLiteral("Cannot write to disk.<br/>") + hint);
    QCOMPARE(probe.bannerColour("messageAlert"), QColor("#f2dede"));
    QVERIFY(probe.shown("linkRow"));
    QCOMPARE(probe.shown("retryLabel"), recoverable);
    QCOMPARE(probe.shown("supportLabel"), !supportAddress.isEmpty());
    QCOMPARE(probe.child<QLabel>("retryLabel")->text(),
             QStringLiteral("<a href='#retry'>Try again</a>"));
    QCOMPARE(probe.child<QLabel>("supportLabel")->text(),
             QStringLiteral("<a href='#support'>Contact support</a>"));
    QVERIFY(probe.shown("copyLabel"));
    QCOMPARE(probe.child<QLabel>("copyLabel")->text(),
             QStringLiteral("<a href='#copy'>Copy details</a>"));
}

void tst_InstallDialog::errorTexts_data()
{
    QTest::addColumn<InstallerError>("error");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::addColumn<bool>("recoverable");

    using Kind = InstallerError::Kind;
    const QString folder = QStringLiteral("C:/Users/User/AppData/Local/Quarv/2.0.0");
    const struct
    {
        InstallerError error;
        const char *english;
        const char *german;
        bool recoverable;
    } rows[] = {
        { { Kind::DownloadFailed, 503, {} },
          "Cannot download installation files.<br/>HTTP status 503.",
          "Die Installationsdateien konnten nicht heruntergeladen werden.<br/>HTTP-Status 503.",
          true },
        { { Kind::DownloadFailed, 0, {} },
          "Cannot download installation files.<br/>HTTP status 0.",
          "Die Installationsdateien konnten nicht heruntergeladen werden.<br/>HTTP-Status 0.",
          true },
        { { Kind::ManifestNotVerified, 0, {} },
          "The installation information could not be verified.",
          "Die Installationsinformationen konnten nicht überprüft werden.", true },
        { { Kind::ElevationRefused, 0, {} },
          "The installer needs administrator rights to replace the old version. Please try again "
          "and confirm the prompt.",
          "Der Installer benötigt Administratorrechte, um die alte Version zu ersetzen. Bitte "
          "versuche es erneut und bestätige die Abfrage.", true },
        { { Kind::DownloadNotWritable, 0, {} }, "Cannot write to disk.",
          "Es kann nicht auf den Datenträger geschrieben werden.", true },
        { { Kind::PartialFileNotOpened, 0, {} }, "Cannot extract installer data.",
          "Die Installationsdaten können nicht entpackt werden.", true },
        { { Kind::PackageNotOpened, 0, {} }, "Cannot open file.",
          "Die Datei kann nicht geöffnet werden.", true },
        { { Kind::NoInstallInformation, 0, {} }, "No install information was found.",
          "Es wurden keine Installationsinformationen gefunden.", false },
        { { Kind::NoSuitableFile, 0, {} }, "No suitable file was found for your system.",
          "Es wurde keine passende Installations-Datei für dein System gefunden.", false },
        { { Kind::VerificationFailed, 0, {} }, "File verification failed.",
          "Die Überprüfung der Datei ist fehlgeschlagen.", false },
        { { Kind::GzipNotSupported, 0, {} }, "GZIP compression isn't supported yet",
          "GZIP-Komprimierung wird noch nicht unterstützt", false },
        { { Kind::UnknownCompression, 0, {} }, "Invalid compression format",
          "Ungültiges Komprimierungsformat", false },
        { { Kind::ExtractionFailed, 0, {} }, "Cannot extract installer data.",
          "Die Installationsdaten können nicht entpackt werden.", false },
        { { Kind::InstallationNotWritable, 0, {} }, "Cannot write to disk.",
          "Es kann nicht auf den Datenträger geschrieben werden.", false },
        { { Kind::NoInstalledVersion, 0, {} }, "No installed version found to remove.",
          "Es wurde keine installierte Version zum Entfernen gefunden.", false },
        { { Kind::NoUninstallInformation, 0, {} }, "No uninstall information found.",
          "Es wurden keine Informationen zur Deinstallation gefunden.", false },
        { { Kind::FilesNotRemoved, 0, folder },
          "Some files in %1 could not be removed. Please close Quarv and try again.",
          "Einige Dateien in %1 konnten nicht entfernt werden. Bitte schließen Sie Quarv und "
          "versuchen Sie es erneut.",
          false },
    };
    const QMetaEnum kinds = QMetaEnum::fromType<Kind>();
    for (const auto &row : rows) {
        QString english = QString::fromUtf8(row.english);
        QString german = QString::fromUtf8(row.german);
        // The folder as Windows writes it, on Windows.
        if (row.error.kind == Kind::FilesNotRemoved) {
            english = english.arg(QDir::toNativeSeparators(folder));
            german = german.arg(QDir::toNativeSeparators(folder));
        }
        QTest::addRow("%s %d", kinds.valueToKey(int(row.error.kind)), row.error.httpStatus)
                << row.error << english << german << row.recoverable;
    }
}

// Each of the engine's errors shows its own words, in English and in
// German, and offers "Try again" where trying again may help. The log says
// what the user was shown.
void tst_InstallDialog::errorTexts()
{
    QFETCH(InstallerError, error);
    QFETCH(QString, english);
    QFETCH(QString, german);
    QFETCH(bool, recoverable);

    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    emit core.installerManager()->failed(error);
    QCOMPARE(probe.messageText(), english + QStringLiteral("<br/>") + hint);
    QCOMPARE(probe.shown("retryLabel"), recoverable);
    QTRY_VERIFY(logHas(core,
                       QStringLiteral("Error shown: %1 (recoverable: %2)")
                               .arg(english, recoverable ? QStringLiteral("yes")
                                                         : QStringLiteral("no"))));

    QTranslator catalogue;
    QVERIFY(catalogue.load(QStringLiteral(":/i18n/core_de.qm")));
    QCoreApplication::installTranslator(&catalogue);
    emit core.installerManager()->failed(error);
    QCoreApplication::removeTranslator(&catalogue);
    QCOMPARE(probe.messageText(),
             german
                     + QStringLiteral("<br/>Ein Neustart des Systems oder Installers könnte helfen"));
}

void tst_InstallDialog::errorCauses_data()
{
    QTest::addColumn<InstallerError>("error");
    QTest::addColumn<QString>("english"); // the line under the error's own words
    QTest::addColumn<QString>("german");

    using Kind = InstallerError::Kind;
    using Cause = InstallerError::Cause;
    // A folder whose name holds markup shows as it is written.
    const QString folder = QStringLiteral("C:/Users/Tom & Jerry/AppData/Local/Temp/Quarv-installer");
    // As Windows writes it, on Windows.
    const QString shown = QDir::toNativeSeparators(folder).toHtmlEscaped();
    const struct
    {
        InstallerError error;
        const char *english;
        const char *german;
    } rows[] = {
        { { Kind::DownloadFailed, 0, {}, Cause::NoConnection },
          "There is no network connection, or the server's name cannot be found.",
          "Es besteht keine Netzwerkverbindung, oder der Name des Servers wurde nicht gefunden." },
        { { Kind::DownloadFailed, 0, {}, Cause::ServerUnreachable },
          "The server could not be reached.", "Der Server war nicht erreichbar." },
        { { Kind::DownloadFailed, 0, {}, Cause::ConnectionBroken },
          "The connection to the server broke off.", "Die Verbindung zum Server ist abgebrochen." },
        { { Kind::DownloadFailed, 0, {}, Cause::TimedOut },
          "No data arrived for too long: the network or the server is too slow.",
          "Zu lange kamen keine Daten an: Das Netzwerk oder der Server ist zu langsam." },
        { { Kind::DownloadFailed, 0, {}, Cause::CertificateNotTrusted },
          "The server's certificate was not trusted.",
          "Dem Zertifikat des Servers wurde nicht vertraut." },
        { { Kind::DownloadFailed, 0, {}, Cause::ProxyRefused },
          "The proxy server refused the connection.",
          "Der Proxyserver hat die Verbindung abgelehnt." },
        { { Kind::DownloadFailed, 0, {}, Cause::ProxyLoginRefused },
          "The proxy server asks for a user name and password, which were not given or not "
          "accepted.",
          "Der Proxyserver verlangt einen Benutzernamen und ein Passwort, die nicht angegeben "
          "oder nicht angenommen wurden." },
        { { Kind::DownloadFailed, 403, {}, Cause::ServerAnswered },
          "The server refused access (status 403).",
          "Der Server hat den Zugriff verweigert (Status 403)." },
        { { Kind::DownloadFailed, 404, {}, Cause::ServerAnswered },
          "The server does not have the file (status 404).",
          "Die Datei ist auf dem Server nicht vorhanden (Status 404)." },
        { { Kind::DownloadFailed, 503, {}, Cause::ServerAnswered },
          "The server has a problem of its own (status 503). Please try again later.",
          "Der Server hat ein Problem (Status 503). Bitte versuche es später noch einmal." },
        { { Kind::DownloadFailed, 301, {}, Cause::ServerAnswered },
          "The server answered with status 301.", "Der Server hat mit Status 301 geantwortet." },
        { { Kind::DownloadNotWritable, 0, folder, Cause::DiskFull },
          "The disk that holds %1 is full.", "Der Datenträger mit %1 ist voll." },
        { { Kind::PackageNotOpened, 0, folder, Cause::FileInUse },
          "%1 is in use by another program, such as a virus scanner.",
          "%1 wird von einem anderen Programm verwendet, etwa einem Virenscanner." },
        { { Kind::PartialFileNotOpened, 0, folder, Cause::NotWritable },
          "%1 cannot be written to.", "In %1 kann nicht geschrieben werden." },
        { { Kind::DownloadFailed, 0, {}, Cause::Unknown }, "", "" },
    };
    const QMetaEnum causes = QMetaEnum::fromType<Cause>();
    for (const auto &row : rows) {
        QString english = QString::fromUtf8(row.english);
        QString german = QString::fromUtf8(row.german);
        if (!row.error.folder.isEmpty()) {
            english = english.arg(shown);
            german = german.arg(shown);
        }
        QTest::addRow("%s %d", causes.valueToKey(int(row.error.cause)), row.error.httpStatus)
                << row.error << english << german;
    }
}

// Under the error's own words, a second line says why, in English and in
// German; the log says so too. A cause the engine does not know adds no line.
void tst_InstallDialog::errorCauses()
{
    QFETCH(InstallerError, error);
    QFETCH(QString, english);
    QFETCH(QString, german);

    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    InstallerError withoutCause = error;
    withoutCause.cause = InstallerError::Cause::Unknown;
    // The banner's text of the same error without its cause, and with it.
    const auto shown = [&] {
        emit core.installerManager()->failed(withoutCause);
        const QString plain = probe.messageText();
        emit core.installerManager()->failed(error);
        return std::make_pair(plain, probe.messageText());
    };
    const auto withLine = [](const QString &plain, const QString &line, const QString &hint) {
        if (line.isEmpty())
            return plain;
        return plain.left(plain.size() - hint.size()) + line + QStringLiteral("<br/>") + hint;
    };

    const auto [englishPlain, englishShown] = shown();
    QCOMPARE(englishShown, withLine(englishPlain, english, hint));
    if (!english.isEmpty())
        QTRY_VERIFY(logHas(core, QStringLiteral("Cause shown: ") + english));

    QTranslator catalogue;
    QVERIFY(catalogue.load(QStringLiteral(":/i18n/core_de.qm")));
    QCoreApplication::installTranslator(&catalogue);
    const auto [germanPlain, germanShown] = shown();
    QCoreApplication::removeTranslator(&catalogue);
    QCOMPARE(germanShown,
             withLine(germanPlain, german,
                      QStringLiteral("Ein Neustart des Systems oder Installers könnte helfen")));
}

// "Copy details" puts the window's title, the error and its cause as plain
// text and the last 50 lines of the log on the clipboard; the mail to
// support says the error and its cause too.
void tst_InstallDialog::copyDetails()
{
    m_mail.opened.clear();
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    for (int i = 0; i < 60; ++i)
        core.logManager()->add(QStringLiteral("Line %1").arg(i));
    QTRY_VERIFY(logHas(core, QStringLiteral("Line 59")));
    QGuiApplication::clipboard()->clear();
    emit core.installerManager()->failed({ InstallerError::Kind::DownloadFailed, 503, {},
                                           InstallerError::Cause::ServerAnswered });
    QTRY_VERIFY(logHas(core, QStringLiteral("Cause shown:")));
    auto *copy = probe.child<QLabel>("copyLabel");
    emit copy->linkActivated(QStringLiteral("#copy"));
    // The link says that it has copied, until the next error.
    QCOMPARE(copy->text(), QStringLiteral("<a href='#copy'>Details copied</a>"));
    QCOMPARE(copy->accessibleName(), QStringLiteral("Details copied"));

    const QString cause = QStringLiteral(
            "The server has a problem of its own (status 503). Please try again later.");
    const QStringList copied = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(copied.mid(0, 5),
             (QStringList { QStringLiteral("Quarv Installer 1.3.1"),
                            QStringLiteral("Cannot download installation files."),
                            QStringLiteral("HTTP status 503."), cause, QString() }));
    const QList<LogLine> lines = core.logManager()->lines();
    QCOMPARE(copied.size(), 5 + 50);
    QCOMPARE(copied.last(), lines.last().toString());
    QCOMPARE(copied.at(5), lines.at(lines.size() - 50).toString());
    QVERIFY(copied.join(QLatin1Char('\n')).contains(QLatin1String("Cause shown: ") + cause));

    emit probe.child<QLabel>("supportLabel")->linkActivated(QStringLiteral("#support"));
    QCOMPARE(m_mail.opened.size(), 1);
    QCOMPARE(QUrlQuery(m_mail.opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
             QStringLiteral("Please describe your problem here. Don't forget to add your customer "
                            "number:\r\n\r\n\r\nCannot download installation files.\r\nHTTP "
                            "status 503.\r\n")
                     + cause);

    emit core.installerManager()->failed({ InstallerError::Kind::VerificationFailed, 0, {} });
    QCOMPARE(copy->text(), QStringLiteral("<a href='#copy'>Copy details</a>"));
}

void tst_InstallDialog::detailsHoldNoSecret_data()
{
    QTest::addColumn<bool>("inAddress"); // else typed into the question, and refused
    QTest::addColumn<QString>("error");

    QTest::newRow("typed into the question")
            << false << QStringLiteral("Cannot download installation files.");
    QTest::newRow("in the proxy's address")
            << true << QStringLiteral("File verification failed.");
}

// Behind a proxy that wants a password, whether the user typed it or the
// proxy's address holds it, neither the details on the clipboard, nor the
// mail to support, nor the log hold the password, plain or as it is sent.
void tst_InstallDialog::detailsHoldNoSecret()
{
    QFETCH(bool, inAddress);
    QFETCH(QString, error);

    const QByteArray secret = inAddress ? "s3cret" : "typed-s3cret";
    ConnectProxy proxy;
    QVERIFY(proxy.start());
    proxy.setCredentials("alice", "s3cret");
    QString address = proxy.url();
    if (inAddress)
        address.replace(QStringLiteral("http://"), QStringLiteral("http://alice:s3cret@"));
    qputenv("https_proxy", address.toUtf8());
    qputenv("QUARV_DOWNLOAD_SERVER", m_server->origin().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("https_proxy"); });
    SimMachine machine;
    QVERIFY(machine.isSeeded());

    m_mail.opened.clear();
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    // Every question for the proxy's password is answered, with one it refuses.
    QTimer answering;
    connect(&answering, &QTimer::timeout, this, [secret] {
        if (auto *question = qobject_cast<ProxyCredentialsDialog *>(QApplication::activeModalWidget())) {
            question->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(QStringLiteral("alice"));
            question->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
                    ->setText(QString::fromLatin1(secret));
            question->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        }
    });
    answering.start(10);
    core.installerManager()->install();
    QTRY_VERIFY_WITH_TIMEOUT(probe.page() == QLatin1String("messagePage") && probe.shown("copyLabel"),
                             30000);
    answering.stop();
    QVERIFY2(probe.messageText().startsWith(error), qPrintable(probe.messageText()));
    QVERIFY(inAddress ? proxy.refusals() > 0 : proxy.refusedLogins().contains("alice:" + secret));

    QGuiApplication::clipboard()->clear();
    emit probe.child<QLabel>("copyLabel")->linkActivated(QStringLiteral("#copy"));
    emit probe.child<QLabel>("supportLabel")->linkActivated(QStringLiteral("#support"));
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.contains(error));
    QCOMPARE(m_mail.opened.size(), 1);
    const QUrl url = m_mail.opened.first();
    const QString mail = url.path() + QUrlQuery(url).toString(QUrl::FullyDecoded);
    QVERIFY(mail.contains(error));
    const QByteArray sent = QByteArray("alice:" + secret).toBase64();
    for (const QString &text : { copied, mail, QString::fromUtf8(logText(core)) }) {
        QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String(sent)), qPrintable(text));
    }
}

// An empty error takes the error back: from the message page to the page
// before the progress page; elsewhere it only clears the banner.
void tst_InstallDialog::emptyErrorGoesBack()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    InstallerManager *engine = core.installerManager();

    emit engine->progressed(1, 10);
    emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    emit engine->errorWithdrawn();
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QVERIFY(!probe.shown("linkRow"));

    emit engine->progressed(2, 10);
    emit engine->errorWithdrawn();
    QCOMPARE(probe.page(), QStringLiteral("progressPage"));
    QCOMPARE(probe.messageText(), QString());
}

void tst_InstallDialog::success()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    // Makes the install button usable first, as in a real run; that it is gone below is then the
    // work of installed().
    emit core.installerManager()->instructionsLoaded();
    emit core.installerManager()->progressed(10, 10);
    emit core.installerManager()->installed();

    QCOMPARE(probe.page(), QStringLiteral("messagePage"));
    QCOMPARE(probe.messageText(),
             QStringLiteral("Installation is complete. You may close this window now."));
    QCOMPARE(probe.bannerColour("messageAlert"), QColor("#dff0d8"));
    QVERIFY(!probe.shown("linkRow"));
    QVERIFY(!probe.shown("installButton"));
    QVERIFY(probe.shown("closeButton"));
    QCOMPARE(probe.child<QPushButton>("closeButton")->text(), QStringLiteral("Close"));

    probe.child<QPushButton>("closeButton")->click();
    QVERIFY(!dialog.isVisible());
}

void tst_InstallDialog::closeRequested()
{
    CoreManager core(RunMode::Install);
    QPointer<InstallDialog> dialog = new InstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QElapsedTimer clock;
    clock.start();
    emit core.installerManager()->closeRequested(InstallerManager::CloseReason::Finished);
    QVERIFY(dialog->isVisible()); // the close is always posted
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
    QVERIFY(clock.elapsed() >= 1500);
}

void tst_InstallDialog::installButton()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    auto *install = probe.child<QPushButton>("installButton");
    QVERIFY(probe.shown("installButton"));
    QVERIFY(!install->isEnabled());
    QVERIFY(!probe.shown("closeButton"));

    emit core.installerManager()->instructionsLoaded();
    QVERIFY(install->isEnabled());

    emit core.installerManager()->progressed(3, 10);
    install->click();
    QVERIFY(!install->isEnabled());
    QVERIFY(!probe.shown("progressBar"));
    QVERIFY(dialog.isVisible());

    // An error leaves the button as it is.
    emit core.installerManager()->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    QVERIFY(!install->isEnabled());
    QVERIFY(probe.shown("installButton"));
}

// Unattended, the installation starts without a click: "started" is
// reported and the engine fetches its manifest for it.
void tst_InstallDialog::forceStartsAtOnce()
{
    // Earlier tests may have reported "started" to the same server, so the test looks for one more
    // than this.
    const int startedBefore = reports(*m_server, QStringLiteral("started")).size();
    CoreManager core(RunMode::Install);
    // Set before the window is built and before the instructions arrive, since those set off the
    // installation.
    core.setForce(true);
    InstallDialog dialog(&core);
    dialog.show();
    auto *install = DialogProbe { &dialog }.child<QPushButton>("installButton");
    emit core.installerManager()->installedVersionsChanged(); // reports go out
    emit core.installerManager()->instructionsLoaded();
    QVERIFY(!install->isEnabled());
    QVERIFY(dialog.isVisible());
    // The report travels over the network, so it is waited for. The fetch below can be seen in the
    // log alone, because m_silent gives no answer to it.
    QTRY_COMPARE(reports(*m_server, QStringLiteral("started")).size(), startedBefore + 1);
    QTRY_VERIFY(logHas(core, QStringLiteral("GET ") + silentOrigin()
                               + QStringLiteral("/setup/package.json")));
}

void tst_InstallDialog::elevationQuestion_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("after a click") << false;
    QTest::newRow("unattended (-force) as well") << true;
}

// An older installation in a programs folder: the core manager's two
// questions come up as question boxes over this window, and "Other Option",
// then OK installs here, side by side, without a restart.
void tst_InstallDialog::elevationQuestion()
{
    QFETCH(bool, force);
    SimMachine machine({ { QStringLiteral("machine.json"), "{}" } });
    QVERIFY(machine.isSeeded());
    QVERIFY(QDir().mkpath(
            machine.filePath(QStringLiteral("drives/C/Program Files (x86)/Quarv 1.0"))));
    const int startedBefore = reports(*m_server, QStringLiteral("started")).size();

    CoreManager core(RunMode::Install);
    core.setForce(force);
    InstallDialog dialog(&core);
    dialog.show();
    emit core.installerManager()->installedVersionsChanged(); // reports go out
    QStringList shown; // title, text and link of each question
    const auto answer = [&](ElevationDialog *question, const char *button) {
        QCOMPARE(question->parentWidget(), &dialog);
        shown << question->windowTitle()
              << question->findChild<QLabel *>(QStringLiteral("textLabel"))->text()
              << question->findChild<QLabel *>(QStringLiteral("linkLabel"))->text();
        if (qstrcmp(button, "link") == 0)
            emit question->findChild<QLabel *>(QStringLiteral("linkLabel"))
                    ->linkActivated(QStringLiteral("#"));
        else
            question->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    };
    whenModal<ElevationDialog>([&](ElevationDialog *first) {
        answer(first, "link");
        whenModal<ElevationDialog>([&](ElevationDialog *second) { answer(second, "ok"); });
    });
    emit core.installerManager()->instructionsLoaded();
    if (!force)
        DialogProbe { &dialog }.child<QPushButton>("installButton")->click();

    QTRY_COMPARE(shown.size(), 6);
    QCOMPARE(shown,
             (QStringList {
                     QStringLiteral("Note"),
                     QStringLiteral("To remove the old version, this installer requires admin "
                                    "privileges one-time. Please confirm the dialog that will "
                                    "appear."),
                     QStringLiteral("<a href='#'>Other Option</a>"),
                     QStringLiteral("Side by side Installation"),
                     QStringLiteral("Without admin privileges the old version will remain and "
                                    "the new one will be installed side by side."),
                     QStringLiteral("<a href='#'>No</a>") }));
    QVERIFY(core.isSideBySide());
    QTRY_COMPARE(reports(*m_server, QStringLiteral("started")).size(), startedBefore + 1);
    QVERIFY(lastSimEvent(QStringLiteral("runas")).isEmpty());
}

// Escape on both questions: no restart with admin privileges, nothing
// installed, and Install can be pressed again.
void tst_InstallDialog::elevationQuestionEscaped()
{
    SimMachine machine({ { QStringLiteral("machine.json"), "{}" } });
    QVERIFY(machine.isSeeded());
    QVERIFY(QDir().mkpath(
            machine.filePath(QStringLiteral("drives/C/Program Files (x86)/Quarv 1.0"))));
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    QStringList titles;
    whenModal<ElevationDialog>([&](ElevationDialog *first) {
        titles << first->windowTitle();
        whenModal<ElevationDialog>([&](ElevationDialog *second) {
            titles << second->windowTitle();
            QTest::keyClick(second, Qt::Key_Escape);
        });
        QTest::keyClick(first, Qt::Key_Escape);
    });
    emit core.installerManager()->instructionsLoaded();
    auto *install = DialogProbe { &dialog }.child<QPushButton>("installButton");
    install->click();

    QCOMPARE(titles, (QStringList { QStringLiteral("Note"),
                                    QStringLiteral("Side by side Installation") }));
    QVERIFY(install->isEnabled());
    QVERIFY(dialog.isVisible());
    QVERIFY(!core.isSideBySide());
    QVERIFY(lastSimEvent(QStringLiteral("runas")).isEmpty());
    QTRY_VERIFY(logHas(core, QStringLiteral("closed unanswered")));
}

void tst_InstallDialog::modeTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("welcome");

    // The mode is kept as an int, a type QVariant holds without being told about it, and is cast
    // back in the test.
    QTest::newRow("install") << int(RunMode::Install) << "Install"
                             << "Welcome from the service";
    QTest::newRow("update") << int(RunMode::Update) << "Download and Install Update" << QString();
}

// The service's text shows only when installing; an update shows versions
// (none here: the engine reports no target before the manifest is read).
void tst_InstallDialog::modeTexts()
{
    QFETCH(int, mode);
    QFETCH(QString, button);
    QFETCH(QString, welcome);

    // Braces are needed: with round brackets this line would declare a function that takes a
    // RunMode called mode.
    CoreManager core { RunMode(mode) };
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    QCOMPARE(probe.child<QPushButton>("installButton")->text(), button);
    emit core.installerManager()->installInfoTextChanged(
            QStringLiteral("Welcome from the service"));
    // Comes after the service's text, so in an update the window has both to choose from and must
    // still leave the text out.
    emit core.installerManager()->installedVersionsChanged();
    QCOMPARE(probe.infoText(), welcome);
}

void tst_InstallDialog::chords_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("opens");

    QTest::newRow("Ctrl+A, Ctrl+B") << int(Qt::Key_A) << int(Qt::Key_B) << "AboutDialog";
    QTest::newRow("Ctrl+Q, Ctrl+T") << int(Qt::Key_Q) << int(Qt::Key_T) << "QMessageBox";
}

void tst_InstallDialog::chords()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, opens);

    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    // The key presses have to reach shortcuts, and those work in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QString opened;
    QWidget *parent = nullptr;
    // Matches any QDialog, so a chord that opens the wrong one shows up as a wrong class name.
    // Name and parent are noted here because the dialog may be gone once it is rejected.
    whenModal<QDialog>([&](QDialog *modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        parent = modal->parentWidget();
        modal->reject();
    });
    // The two presses follow each other directly, since together they make up one shortcut.
    QTest::keyClick(&dialog, Qt::Key(first), Qt::ControlModifier);
    QTest::keyClick(&dialog, Qt::Key(second), Qt::ControlModifier);
    QTRY_COMPARE(opened, opens);
    QCOMPARE(parent, &dialog);
}

void tst_InstallDialog::updateBanner()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    // A null file is enough to bring up the banner; its text names no version.
    emit core.installerManager()->installerUpdateAvailable(Model::RemoteFile());

    QVERIFY(probe.shown("alert"));
    QCOMPARE(probe.bannerColour("alert"), QColor("#d9edf7"));
    QCOMPARE(probe.alertText(),
             QStringLiteral("A new version of this installer is available.<br/><a "
                            "href='#update' style=\"font-weight:bold; text-decoration: "
                            "underline; color:#245269;\">Click here to download.</a>"));
    // A line along the bottom edge only.
    auto *alert = probe.child<QWidget>("alert");
    const QImage image = alert->grab().toImage();
    // The same two colours as an info banner has in the alert widget's test: border in the lowest
    // row, background in the top one.
    QCOMPARE(image.pixelColor(alert->width() / 2, alert->height() - 1), QColor("#bce8f1"));
    QCOMPARE(image.pixelColor(alert->width() / 2, 0), QColor("#d9edf7"));
}

void tst_InstallDialog::cancelledSaveStartsNoDownload()
{
    const QJsonObject fileObject = QJsonDocument::fromJson(R"({
        "os": "windows", "url": "https://localhost:1/Quarv_installer.exe", "version": "1.4.0",
        "checksums": {"sha512": "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"}
    })")
                                           .object();
    Model::RemoteFile file(fileObject, Model::Version());
    QVERIFY(!file.isNull());
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    // A newer installer is offered once the manifest is in: the window no
    // longer waits for it, however long the test takes.
    emit core.installerManager()->instructionsLoaded();
    emit core.installerManager()->installerUpdateAvailable(file);

    int asked = 0;
    whenModal<QFileDialog>([&](QFileDialog *save) {
        ++asked;
        QVERIFY(save->selectedFiles().value(0).endsWith(QLatin1String("/Quarv_installer.exe")));
        save->reject();
    });
    emit probe.child<AlertWidget>("alert")->linkActivated(QStringLiteral("#update"));
    QCOMPARE(asked, 1);
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QVERIFY(!logHas(core, QStringLiteral("Download of new installer")));

    // Other links do nothing.
    emit probe.child<AlertWidget>("alert")->linkActivated(QStringLiteral("#other"));
    QCOMPARE(asked, 1);
}

void tst_InstallDialog::selfUpdate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("goodDigest");
    // In a fresh folder holding the user's file and a folder "blocker", which
    // becomes a file once chosen, so nothing can be saved inside it. The name
    // stays the one proposed: the dialog keeps its own while its line has focus.
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<QString>("answer"); // to the offer to start it; empty: not asked
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("replaced");

    // The file is saved before the question comes, so "no" still leaves the new installer in
    // place.
    QTest::newRow("good file, not started")
            << "/Quarv_installer.exe" << true << "Quarv_installer.exe"
            << "no"
            << "Download of new installer succeeded." << true;
    // The downloaded bytes are no program and have no permission to run. The attempt is logged as
    // failed, yet the file stays saved.
    QTest::newRow("good file, start fails")
            << "/Quarv_installer.exe" << true << "Quarv_installer.exe"
            << "yes"
            << "Starting failed" << true;
    QTest::newRow("bad digest") << "/Quarv_installer.exe" << false << "Quarv_installer.exe"
                                << QString() << "Downloaded file didn't validate" << false;
    // The server has no such path and answers 404; the user's file must survive that.
    QTest::newRow("HTTP error") << "/missing.exe" << true << "Quarv_installer.exe" << QString()
                                << "Download of new installer failed" << false;
    // The download cannot open a file below "blocker", as that is a file itself by then.
    QTest::newRow("refused save") << "/Quarv_installer.exe" << true << "blocker/Quarv_installer.exe"
                                  << QString() << "Download of new installer failed" << false;
}

// The download saves only a verified file, never touches the user's file
// otherwise, and offers to start only what it saved.
void tst_InstallDialog::selfUpdate()
{
    QFETCH(QString, path);
    QFETCH(bool, goodDigest);
    QFETCH(QString, saveAs);
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    QFETCH(bool, replaced);

    CoreManager core(RunMode::Install);
    QTemporaryDir folder;
    const QString userFile = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    QFile user(userFile);
    QVERIFY(user.open(QIODevice::WriteOnly) && user.write("old") == 3);
    user.close();
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    QVERIFY(QDir().mkdir(blocker));

    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    emit core.installerManager()->instructionsLoaded();
    emit core.installerManager()->installerUpdateAvailable(announcedInstaller(
            m_server->origin() + path,
            goodDigest ? QCryptographicHash::hash(newInstaller, QCryptographicHash::Sha512)
                       : QByteArray(64, 'x')));

    whenModal<QFileDialog>([&](QFileDialog *save) {
        save->selectFile(folder.filePath(saveAs));
        QVERIFY(QDir().rmdir(blocker));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        static_cast<QDialog *>(save)->done(QDialog::Accepted); // no overwrite question
    });
    QString asked;
    // No question may come: the look for it ends with the window.
    whenModal<QMessageBox>(
            [&](QMessageBox *question) {
                asked = question->text();
                question->button(answer == QLatin1String("yes") ? QMessageBox::Yes
                                                                : QMessageBox::No)
                        ->click();
            },
            &dialog);
    emit probe.child<AlertWidget>("alert")->linkActivated(QStringLiteral("#update"));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(core, logged), 20000);

    QCOMPARE(asked.isEmpty(), answer.isEmpty());
    if (!answer.isEmpty())
        QCOMPARE(asked,
                 QStringLiteral("Download complete. Would you like to start the new installer?"));
    QFile saved(userFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), replaced ? newInstaller : QByteArray("old"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList { QStringLiteral("blocker"), QStringLiteral("Quarv_installer.exe") }));
    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QVERIFY(!probe.shown("progressBar"));
    QVERIFY(dialog.isVisible());
}

// Yes to the offer starts the saved file in its folder, and the window closes.
void tst_InstallDialog::startsTheSavedInstaller()
{
    CoreManager core(RunMode::Install);
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    QPointer<InstallDialog> dialog = new InstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    DialogProbe probe { dialog };
    emit core.installerManager()->instructionsLoaded();
    emit core.installerManager()->installerUpdateAvailable(announcedInstaller(
            m_server->origin() + QStringLiteral("/starting.exe"),
            QCryptographicHash::hash(startingInstaller, QCryptographicHash::Sha512)));

    whenModal<QFileDialog>([&](QFileDialog *save) {
        save->selectFile(saved);
        static_cast<QDialog *>(save)->done(QDialog::Accepted);
    });
    whenModal<QMessageBox>([&](QMessageBox *question) {
        // Windows runs any .exe; here the script needs its permission to.
        QFile::setPermissions(saved, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        question->button(QMessageBox::Yes)->click();
    });
    emit probe.child<AlertWidget>("alert")->linkActivated(QStringLiteral("#update"));
    QTRY_VERIFY2_WITH_TIMEOUT(logHas(core, QStringLiteral("Starting succeeded with PID")),
                              logText(core).constData(), 20000);
    QTRY_VERIFY(dialog.isNull());
    const QString marker = folder.filePath(QStringLiteral("started"));
    QTRY_VERIFY(QFileInfo(marker).size() > 0);
    QCOMPARE(fileContent(marker).trimmed(), QFileInfo(folder.path()).canonicalFilePath().toUtf8());
}

void tst_InstallDialog::contactSupport()
{
    m_mail.opened.clear();
    const int failedBefore = reports(*m_server, QStringLiteral("failed")).size();
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe { &dialog };
    emit core.installerManager()->installedVersionsChanged(); // reports go out
    emit core.installerManager()->failed({ InstallerError::Kind::VerificationFailed, 0, {} });
    QTRY_VERIFY(logHas(core, QStringLiteral("Error shown: File verification failed.")));
    emit probe.child<QLabel>("supportLabel")->linkActivated(QStringLiteral("#support"));

    QCOMPARE(m_mail.opened.size(), 1);
    const QUrl url = m_mail.opened.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(url.path(), QStringLiteral("help@quarv.example"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>> {
                     { QStringLiteral("subject"), QStringLiteral("Installation Error (inst_)") },
                     { QStringLiteral("body"),
                       QStringLiteral("Please describe your problem here. Don't forget to add "
                                      "your customer number:\r\n\r\n\r\nFile verification "
                                      "failed.") } }));
    QTRY_VERIFY(logHas(core, QStringLiteral("Opening 'mailto:help@quarv.example?subject=")));

    // The service hears of it, with the log as it was then.
    QTRY_COMPARE(reports(*m_server, QStringLiteral("failed")).size(), failedBefore + 1);
    const QString logs = reports(*m_server, QStringLiteral("failed"))
                                 .last()
                                 .value(QLatin1String("logs"))
                                 .toString();
    QVERIFY2(logs.contains(
                     QLatin1String("Error shown: File verification failed. (recoverable: no)")),
             qPrintable(logs));
}

// Everything by keys, as a person without a mouse: Enter installs, Tab
// reaches the banner's link, "Try again" and "Contact support" in the order
// they show, Enter follows a link, and Enter closes the finished window.
// Every control that shows on the way tells a screen reader its name.
void tst_InstallDialog::keyboardOnly()
{
    m_mail.opened.clear();
    const int startedBefore = reports(*m_server, QStringLiteral("started")).size();
    CoreManager core(RunMode::Install);
    QPointer<InstallDialog> dialog = new InstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    DialogProbe probe { dialog };
    InstallerManager *engine = core.installerManager();
    emit engine->installedVersionsChanged(); // reports go out
    emit engine->installerUpdateAvailable(Model::RemoteFile());
    emit engine->instructionsLoaded();
    QCOMPARE(probe.unnamed(), QStringList());
    QCOMPARE(probe.tabOrder(),
             (QStringList { QStringLiteral("textLabel"), QStringLiteral("installButton") }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(reports(*m_server, QStringLiteral("started")).size(), startedBefore + 1);
    emit engine->statusMessage(QStringLiteral("Downloading"));
    emit engine->progressed(3, 10);
    QCOMPARE(probe.unnamed(), QStringList());

    // A failure: the focus goes to "Try again"; each link is one Tab stop
    // with a focus frame, and Enter or Space follows it.
    emit engine->failed({ InstallerError::Kind::PackageNotOpened, 0, {} });
    QCOMPARE(probe.unnamed(), QStringList());
    QCOMPARE(probe.tabOrder(),
             (QStringList { QStringLiteral("textLabel"), QStringLiteral("retryLabel"),
                            QStringLiteral("supportLabel"), QStringLiteral("copyLabel") }));
    QCOMPARE(focusName(), QStringLiteral("retryLabel"));
    auto *support = probe.child<QLabel>("supportLabel");
    const QImage supportUnfocused = support->grab().toImage();
    QStringList reached { focusName() };
    for (int tabs = 0; tabs < 4; ++tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << focusName();
        if (reached.last() == QLatin1String("supportLabel"))
            QVERIFY(support->grab().toImage() != supportUnfocused);
    }
    QCOMPARE(reached, (QStringList { QStringLiteral("retryLabel"), QStringLiteral("supportLabel"),
                                     QStringLiteral("copyLabel"), QStringLiteral("textLabel"),
                                     QStringLiteral("retryLabel") }));

    QSignalSpy retries(probe.child<QLabel>("retryLabel"), &QLabel::linkActivated);
    QSignalSpy bannerLinks(probe.child<AlertWidget>("alert"), &AlertWidget::linkActivated);
    QSignalSpy copies(probe.child<QLabel>("copyLabel"), &QLabel::linkActivated);
    for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return }) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusName(), QStringLiteral("textLabel"));
        QTest::keyClick(QApplication::focusWidget(), key);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusName(), QStringLiteral("copyLabel"));
        QTest::keyClick(QApplication::focusWidget(), key);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusName(), QStringLiteral("supportLabel"));
        QTest::keyClick(QApplication::focusWidget(), key);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusName(), QStringLiteral("retryLabel"));
    }
    QCOMPARE(bannerLinks.size(), 2);
    QCOMPARE(bannerLinks.first().first().toString(), QStringLiteral("#update"));
    QCOMPARE(m_mail.opened.size(), 2);
    QCOMPARE(copies.size(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(retries.size(), 1);
    QCOMPARE(retries.first().first().toString(), QStringLiteral("#retry"));

    emit engine->installed();
    QCOMPARE(probe.unnamed(), QStringList());
    QCOMPARE(focusName(), QStringLiteral("closeButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(dialog.isNull());
}

void tst_InstallDialog::german()
{
    CoreManager core(RunMode::Install);
    InstallDialog dialog(&core);
    DialogProbe probe { &dialog };
    QTranslator german;
    // The translation lies in the resources that initTestCase() set up.
    QVERIFY(german.load(QStringLiteral(":/i18n/core_de.qm")));
    QCoreApplication::installTranslator(&german);

    // The window learns of the new language through an event, so the first text is waited for. The
    // two labels after it can then be compared at once.
    QTRY_COMPARE(probe.child<QPushButton>("installButton")->text(), QStringLiteral("Installieren"));
    QCOMPARE(probe.child<QLabel>("retryLabel")->text(),
             QStringLiteral("<a href='#retry'>Nochmal versuchen</a>"));
    QCOMPARE(probe.child<QLabel>("supportLabel")->text(),
             QStringLiteral("<a href='#support'>Support kontaktieren</a>"));
    // This message is made after the switch, so it tests a text built in the new language and not
    // one translated again.
    emit core.installerManager()->installed();
    QCOMPARE(probe.messageText(),
             QStringLiteral("Installation erfolgreich abgeschlossen.<br/>Du kannst das Fenster "
                            "nun schließen."));
    // A translator counts for the whole application, so it is taken out before other tests expect
    // English. The line below also shows that the window follows the way back.
    QCoreApplication::removeTranslator(&german);
    QTRY_COMPARE(probe.child<QPushButton>("closeButton")->text(), QStringLiteral("Close"));
}

// Escape closes the window as its close box does: the engine's temporary
// folder is cleaned up on the way out, not left behind.
void tst_InstallDialog::escapeClosesWithCleanUp()
{
    SimMachine machine;
    QVERIFY(machine.isSeeded());
    // Here the engine has to get real answers: it fetches the manifest and the package from
    // m_server, and m_silent would leave it waiting.
    qputenv("QUARV_DOWNLOAD_SERVER", m_server->origin().toUtf8());
    // Runs on every way out, including a failed check that returns early.
    const auto unset = qScopeGuard([] { qunsetenv("QUARV_DOWNLOAD_SERVER"); });
    const QString tempFolder = machine.filePath(
            QStringLiteral("drives/C/Users/User/AppData/Local/Temp/Quarv-installer"));

    CoreManager core(RunMode::Install);
    QPointer<InstallDialog> dialog = new InstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Calls the engine itself instead of emitting its signals, since a real temporary folder is
    // needed.
    core.installerManager()->install();
    // The package "not the package" cannot match a digest of 128 zeros, so the installation stops
    // at this line.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(core, QStringLiteral("SHA512: Expected")), 20000);
    // The folder has to be there first; otherwise its absence at the end would prove no clean-up.
    QTRY_VERIFY(QFileInfo(tempFolder).isDir() && QDir(tempFolder).isEmpty());

    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(dialog.isNull());
    // Polled, because the folder may go a moment after the window.
    QTRY_VERIFY(!QFileInfo::exists(tempFolder));
    // The engine's log lines reach the log on this thread queued, after the
    // folder may already be gone.
    QTRY_VERIFY(logHas(core, QStringLiteral("Removing temporary path")));
}

QTEST_MAIN(tst_InstallDialog)
#include "tst_installdialog.moc"
