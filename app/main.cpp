#include "app/commandline.h"
#include "app/exitcode.h"
#include "app/finishremoval.h"
#include "app/instancewait.h"
#include "app/runoutcome.h"
#include "app/silentrun.h"
#include "base/logmessage.h"
#include "app/singleapplication.h"
#include "core/coremanager.h"
#include "core/screen.h"
#include "core/trustedcertificates.h"
#include "resources/resources.h"
#include "settings/settings.h"
#include "ui/installdialog.h"
#include "ui/titlebar.h"
#include "ui/uninstalldialog.h"

#include <QDir>
#include <QStyleFactory>
#include <QTime>
#include <QTimer>

#include <cstdlib>
#include <optional>

namespace {

// Qt's own debug and warning output is not the installer's log; it is dropped.
void discardQtMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

// The copy started with administrator rights gets the user's environment,
// which any program of the user can set: Qt's plug-ins come only from where
// Qt and the installer were put, never from where the environment points.
void ignorePluginPathsFromTheEnvironment()
{
    qunsetenv("QT_PLUGIN_PATH");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
}

// Plugins shipped beside the installer are found without a qt.conf.
void addApplicationPluginPath()
{
    QStringList paths = QCoreApplication::libraryPaths();
    paths.append(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/"))
                         .absolutePath());
    QCoreApplication::setLibraryPaths(paths);
}

// After the event loop of a run that ends with an exit code: the engine
// stops, and the last line of the log says how the run ended.
int endWithExitCode(CoreManager *core, const RunOutcome &outcome)
{
    core->stopEngine();
    const ExitCode code = outcome.exitCode();
    logMessage(core, "Exit code %d: %s", int(code), exitReason(code));
    return int(code);
}

// The copy started with administrator rights: no window (nothing it could
// show or open), only the removal of the old software, and its outcome as
// the exit code for the installer that waits for it.
int removeWithRights(CoreManager *core, RunOutcome *outcome)
{
    QObject::connect(outcome, &RunOutcome::ended, outcome,
                     [](ExitCode code) { QCoreApplication::exit(int(code)); });
    core->startRemovalWithRights();
    QCoreApplication::exec();
    return endWithExitCode(core, *outcome);
}

} // namespace

int main(int argc, char *argv[])
{
    ignorePluginPathsFromTheEnvironment();
    std::srand(static_cast<unsigned>(QTime::currentTime().msec()));
    initResources();
    qInstallMessageHandler(discardQtMessage);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // Before the single-instance guard, which the uninstaller holds until
    // it ends: this copy waits for that end itself.
    if (isFinishRemovalRun(argc, argv))
        return runFinishRemoval(argc, argv);
    SingleApplication app(argc, argv, Settings::applicationName());
    const CommandLine commandLine = scanArguments(QCoreApplication::arguments());
    // The copy with administrator rights runs while the installer that
    // started it waits for it to end.
    if (!commandLine.elevatedRemoval && !waitForOtherInstance(app))
        return commandLine.silent ? int(ExitCode::AnotherInstallerRunning) : 0;

    QCoreApplication::setOrganizationName(Settings::organisationName());
    QCoreApplication::setApplicationName(Settings::applicationName());
    QCoreApplication::setApplicationVersion(Settings::applicationVersion());
    addApplicationPluginPath();
    if (QStyle *style = QStyleFactory::create(QStringLiteral("fusion")))
        QApplication::setStyle(style);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    removeContextHelpButtons();
    const QFont font = fontForPixelRatio(QApplication::font(), app.devicePixelRatio());
    if (font != QApplication::font())
        QApplication::setFont(font);

    trustExtraCaCertificates();

    CoreManager core(commandLine.mode);
    core.setForce(commandLine.force);
    core.setSilent(commandLine.silent);
    core.setBeta(isBetaBuild());
    RunOutcome outcome(&core);
    if (commandLine.elevatedRemoval)
        return removeWithRights(&core, &outcome);

    std::optional<SilentRun> silentRun;
    if (commandLine.silent) {
        // No window at all: the run ends the event loop itself.
        silentRun.emplace(&core, &outcome);
        silentRun->start();
    } else {
        AbstractDialog *window;
        if (commandLine.mode == RunMode::Remove)
            window = new UninstallDialog(&core);
        else
            window = new InstallDialog(&core);
        window->setAttribute(Qt::WA_DeleteOnClose);
        app.setActivationWindow(window, true);
        // Shown once the event loop runs, after the core has queued the
        // engine's first work.
        QTimer::singleShot(0, window, [window, mode = commandLine.mode] {
            if (mode == RunMode::Remove) {
                window->adjustAndCenter();
                window->show();
            } else {
                window->show();
                window->adjustAndCenter();
            }
        });
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    core.start();
    const int loopResult = app.exec();
    if (!commandLine.silent)
        return loopResult;
    return endWithExitCode(&core, outcome);
}
