#include "app/commandline.h"
#include "app/instancewait.h"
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

namespace {

// Qt's own debug and warning output is not the installer's log; it is dropped.
void discardQtMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

// The copy restarted with administrator rights gets the user's environment,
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

} // namespace

int main(int argc, char *argv[])
{
    ignorePluginPathsFromTheEnvironment();
    std::srand(static_cast<unsigned>(QTime::currentTime().msec()));
    initResources();
    qInstallMessageHandler(discardQtMessage);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    SingleApplication app(argc, argv, Settings::applicationName());
    if (!waitForOtherInstance(app))
        return 0;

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

    const CommandLine commandLine = scanArguments(QCoreApplication::arguments());
    CoreManager core(commandLine.mode);
    core.setForce(commandLine.force);
    core.setBeta(isBetaBuild());

    AbstractDialog *window;
    if (commandLine.mode == RunMode::Remove)
        window = new UninstallDialog(&core);
    else
        window = new InstallDialog(&core);
    window->setAttribute(Qt::WA_DeleteOnClose);
    app.setActivationWindow(window, true);
    // Shown once the event loop runs, after the core has queued the engine's
    // first work.
    QTimer::singleShot(0, window, [window, mode = commandLine.mode] {
        if (mode == RunMode::Remove) {
            window->adjustAndCenter();
            window->show();
        } else {
            window->show();
            window->adjustAndCenter();
        }
    });

    core.start();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
