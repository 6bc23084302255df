/*
 * Builds the elevated copy's arguments from this process's own command line and passes
 * runElevated's result back unchanged.
 */
#include "core/elevatedrestart.h"

#include "backend/runelevated.h"

#include <QCoreApplication>

QStringList elevatedRestartArguments(const QStringList &arguments)
{
    // An empty list stays empty here, leaving just "-force".
    QStringList restart = arguments.mid(1);
    const QString force = QStringLiteral("-force");
    if (!restart.contains(force))
        restart.append(force);
    return restart;
}

bool restartElevated(const InstallerHost *host)
{
    return runElevated(host, QCoreApplication::applicationFilePath(), 0,
                       elevatedRestartArguments(QCoreApplication::arguments()));
}
