// quarv-screenshots LANGUAGE FOLDER
//
// Shows each window of the installer in each of its states, reached through
// the window's own flow (a click on Install, Yes to the removal) and the
// engine's signals in the order the engine sends them, and saves what it
// paints as FOLDER/<state>.png. LANGUAGE is "en" or "de". Run it on the
// offscreen platform with a simulated machine of its own; QT_SCALE_FACTOR
// renders the windows at another scale.
//
// The engine is real: its requests go to a server here that never answers,
// so a download stays where the signals put it, and the removal removes a
// small installation made for it.

#include "base/datasize.h"
#include "core/coremanager.h"
#include "core/screen.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "ui/aboutdialog.h"
#include "ui/installdialog.h"
#include "ui/titlebar.h"
#include "ui/uninstalldialog.h"
#include "ui/versionannouncement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

QString folder;
bool allSaved = true;

void save(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    if (auto *dialog = qobject_cast<AbstractDialog *>(window))
        dialog->adjustAndCenter();
    QCoreApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        allSaved = false;
    }
}

// An install window in the given mode, shown, with the manifest loaded.
void installWindow(RunMode mode, const QString &name,
                   const std::function<void(InstallDialog *, InstallerManager *)> &drive)
{
    CoreManager core(mode);
    InstallDialog dialog(&core);
    dialog.show();
    emit core.installerManager()->instructionsLoaded();
    drive(&dialog, core.installerManager());
    save(&dialog, name);
}

// The user's click on Install: the engine starts for real and asks the
// silent server for its manifest.
void clickInstall(InstallDialog *dialog)
{
    dialog->findChild<QPushButton *>(QStringLiteral("installButton"))->click();
}

// Does what starts the engine's work, then waits for the engine's signal, at
// most ten seconds; false when it did not come.
template<typename Signal>
bool actAndWaitFor(InstallerManager *engine, Signal signal, const std::function<void()> &act)
{
    QEventLoop loop;
    bool came = false;
    QObject::connect(engine, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    act();
    if (!came)
        loop.exec();
    return came;
}

// An installation that the removal can take away: a version folder with the
// reduced manifest that an installation keeps.
bool makeInstallation(const QString &installRoot)
{
    const QString folder = installRoot + QStringLiteral("/1.3.1");
    QFile document(folder + QStringLiteral("/package.json"));
    return QDir().mkpath(folder) && document.open(QIODevice::WriteOnly)
            && document.write(R"({"app_name":"Quarv","app_version":"1.3.1","exe_name":"quarv.exe"})")
            > 0;
}

// Lets the event loop run until the window's label shows the text, at most
// ten seconds; false when it did not.
bool waitForLabel(QWidget *window, const char *labelName, const QString &text)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(labelName));
    QElapsedTimer clock;
    clock.start();
    while (label && label->text() != text && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (label && label->text() == text)
        return true;
    QTextStream(stderr) << "the window did not show '" << text << "'\n";
    allSaved = false;
    return false;
}

// Lets the event loop run for that long: the window's own clocks go on.
void runFor(int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QString engineText(const char *source)
{
    return QCoreApplication::translate("InstallerManager", source);
}

// The welcome text comes from the setup service in the user's language.
QString serviceWelcome(const QString &language)
{
    return language == QLatin1String("de")
            ? QStringLiteral("Willkommen bei Quarv! Ein Klick auf <b>Installieren</b> richtet "
                             "den Usenet-Client in wenigen Sekunden ein.")
            : QStringLiteral("Welcome to Quarv! Click <b>Install</b> to set up the Usenet "
                             "client in a few seconds.");
}

// The update window shows the versions the engine reports; here they are
// given, as no manifest is read.
class UpdateWindow : public InstallDialog
{
public:
    using InstallDialog::InstallDialog;
    void announce(const Model::Version &installed, const Model::Version &target)
    {
        setInfoText(versionAnnouncement(installed, target));
    }
};

Model::RemoteFile newerInstaller()
{
    const QJsonObject file = QJsonDocument::fromJson(R"({
        "os": "windows", "url": "https://download.quarv.invalid/setup/Quarv_installer.exe",
        "version": "1.4.0",
        "checksums": {"sha512": "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"}
    })").object();
    return Model::RemoteFile(file, Model::Version());
}

} // namespace

int main(int argc, char *argv[])
{
    initResources();
    // As the installer starts.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    removeContextHelpButtons();
    QApplication app(argc, argv);
    const QFont font = fontForPixelRatio(QApplication::font(), app.devicePixelRatio());
    if (font != QApplication::font())
        QApplication::setFont(font);
    QCoreApplication::setApplicationName(QStringLiteral("Quarv Installer"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: quarv-screenshots LANGUAGE FOLDER\n";
        return 2;
    }
    const QString language = arguments.at(1);
    folder = arguments.at(2);
    QDir().mkpath(folder);

    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost)) {
        QTextStream(stderr) << "cannot listen on loopback\n";
        return 1;
    }
    qputenv("QUARV_DOWNLOAD_SERVER",
            QByteArray("https://127.0.0.1:") + QByteArray::number(silent.serverPort()));
    qputenv("QUARV_SETUP_SERVER", ""); // no reports

    QTranslator qtbase;
    QTranslator core;
    if (language != QLatin1String("en")) {
        QLocale::setDefault(QLocale(language));
        qtbase.load(QStringLiteral(":/i18n/qtbase_") + language + QStringLiteral(".qm"));
        core.load(QStringLiteral(":/i18n/core_") + language + QStringLiteral(".qm"));
        QCoreApplication::installTranslator(&qtbase);
        QCoreApplication::installTranslator(&core);
    }

    installWindow(RunMode::Install, QStringLiteral("install-welcome"),
                  [&](InstallDialog *, InstallerManager *engine) {
                      emit engine->installInfoTextChanged(serviceWelcome(language));
                  });
    const auto downloading = [](InstallDialog *dialog, InstallerManager *engine) {
        clickInstall(dialog);
        emit engine->progressed(32, 100);
        emit engine->statusMessage(engineText("Downloading files (%1 of %2 complete)")
                                           .arg(formatDataSize(12996198),
                                                formatDataSize(39845888)));
    };
    installWindow(RunMode::Install, QStringLiteral("install-progress"), downloading);
    {
        // The manifest takes its time: the window says that it connects.
        CoreManager core(RunMode::Install);
        InstallDialog dialog(&core);
        dialog.show();
        if (waitForLabel(&dialog, "statusLabel",
                         QCoreApplication::translate("InstallDialog", "Connecting…")))
            save(&dialog, QStringLiteral("install-connecting"));
    }
    const qint64 packageSize = 39845888;
    installWindow(RunMode::Install, QStringLiteral("install-speed"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      // Half a megabyte a second, for long enough to settle.
                      for (qint64 msecs = 0; msecs <= 2500; msecs += 500) {
                          emit engine->downloadProgressed(12996198 + msecs * 512, packageSize);
                          runFor(500);
                      }
                  });
    installWindow(RunMode::Install, QStringLiteral("install-stalled"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      emit engine->downloadProgressed(12996198, packageSize);
                      waitForLabel(dialog, "paceLabel",
                                   QCoreApplication::translate(
                                           "DownloadWatch",
                                           "Waiting for the network… The installer tries "
                                           "again by itself."));
                  });
    installWindow(RunMode::Install, QStringLiteral("install-unknown-size"),
                  [](InstallDialog *dialog, InstallerManager *engine) {
                      clickInstall(dialog);
                      // Served without a length: a busy bar and the bytes so far.
                      emit engine->progressed(0, 0);
                      emit engine->statusMessage(
                              engineText("Downloading files (%1 of %2 complete)")
                                      .arg(formatDataSize(12996198), QStringLiteral("?")));
                  });
    const InstallerError serverError { InstallerError::Kind::DownloadFailed, 503, {},
                                       InstallerError::Cause::ServerAnswered };
    installWindow(RunMode::Install, QStringLiteral("install-error"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      emit engine->failed(serverError);
                  });
    installWindow(RunMode::Install, QStringLiteral("install-error-disk-full"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      // The folder as Windows writes it, here too.
                      emit engine->failed({ InstallerError::Kind::DownloadNotWritable, 0,
                                            QStringLiteral("C:\\Users\\User\\AppData\\Local\\"
                                                           "Temp\\Quarv-installer"),
                                            InstallerError::Cause::DiskFull });
                  });
    installWindow(RunMode::Install, QStringLiteral("install-details-copied"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      emit engine->failed(serverError);
                      emit dialog->findChild<QLabel *>(QStringLiteral("copyLabel"))
                              ->linkActivated(QStringLiteral("#copy"));
                  });
    installWindow(RunMode::Install, QStringLiteral("install-success"),
                  [&](InstallDialog *dialog, InstallerManager *engine) {
                      downloading(dialog, engine);
                      emit engine->progressed(100, 100);
                      emit engine->progressed(0, -1);
                      emit engine->installed();
                  });
    installWindow(RunMode::Install, QStringLiteral("install-update-banner"),
                  [&](InstallDialog *, InstallerManager *engine) {
                      emit engine->installInfoTextChanged(serviceWelcome(language));
                      emit engine->installerUpdateAvailable(newerInstaller());
                  });
    {
        CoreManager manager(RunMode::Update);
        UpdateWindow dialog(&manager);
        dialog.show();
        emit manager.installerManager()->instructionsLoaded();
        QCoreApplication::processEvents(); // the window's own first look at the versions
        dialog.announce(Model::Version(1, 2, 0), Model::Version(1, 3, 1));
        save(&dialog, QStringLiteral("update-mode"));
    }
    {
        CoreManager manager(RunMode::Remove);
        InstallerManager *engine = manager.installerManager();
        if (!makeInstallation(engine->installRoot())) {
            QTextStream(stderr) << "cannot make an installation to remove\n";
            return 1;
        }
        if (!actAndWaitFor(engine, &InstallerManager::installedVersionsChanged,
                           [engine] { engine->refresh(); })) {
            QTextStream(stderr) << "the engine found no installation\n";
            return 1;
        }
        UninstallDialog dialog(&manager);
        dialog.show();
        save(&dialog, QStringLiteral("uninstall-question"));
        QPushButton *yes = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Yes);
        if (!actAndWaitFor(engine, &InstallerManager::uninstalled, [yes] { yes->click(); })) {
            QTextStream(stderr) << "the removal did not finish\n";
            return 1;
        }
        save(&dialog, QStringLiteral("uninstall-finished"));
    }
    {
        AboutDialog about;
        about.show();
        save(&about, QStringLiteral("about"));
    }
    return allSaved ? 0 : 1;
}
