#include "app/commandline.h"
#include "app/instancewait.h"
#include "app/singleapplication.h"
#include "core/coremanager.h"
#include "core/trustedcertificates.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "settings/settings.h"

#include <QDir>
#include <QFont>
#include <QStyleFactory>
#include <QTime>

#include <cstdlib>

namespace {

// Qt's own debug and warning output is not the installer's log; it is dropped.
void discardQtMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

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
    if (app.devicePixelRatio() >= 2.0) {
        QFont font = QApplication::font();
        font.setPointSize(10);
        QApplication::setFont(font);
    }

    trustExtraCaCertificates();

    const CommandLine commandLine = scanArguments(QCoreApplication::arguments());
    CoreManager core(commandLine.mode);
    core.setForce(commandLine.force);
    core.setBeta(isBetaBuild());

    // Until the install and uninstall windows exist, nothing follows the
    // engine's first work: the run ends once the engine has loaded its
    // manifest, failed, or asked to close.
    InstallerManager *engine = core.installerManager();
    QObject::connect(engine, &InstallerManager::instructionsLoaded, &app, &QCoreApplication::quit);
    QObject::connect(engine, &InstallerManager::error, &app, &QCoreApplication::quit);
    QObject::connect(engine, &InstallerManager::closeRequested, &app, &QCoreApplication::quit);

    core.start();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
