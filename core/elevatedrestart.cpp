#include "core/elevatedrestart.h"

#include "platform/shellexecute.h"
#include "system/widetext.h"

#include <QCoreApplication>

QStringList elevatedRestartArguments(const QStringList &arguments)
{
    QStringList restart = arguments.mid(1);
    const QString force = QStringLiteral("-force");
    if (!restart.contains(force))
        restart.append(force);
    return restart;
}

// TEMPORARY until backend/runelevated.h is merged.
bool restartElevated(const InstallerHost *)
{
    QStringList quoted;
    for (QString argument : elevatedRestartArguments(QCoreApplication::arguments())) {
        if (argument.contains(QLatin1Char(' ')))
            argument = QLatin1Char('"') + argument.replace(QLatin1Char('"'), QLatin1String("\\\""))
                    + QLatin1Char('"');
        quoted.append(argument);
    }
    const QString program = QCoreApplication::applicationFilePath();
    const QString parameters = quoted.join(QLatin1Char(' '));
    platform::SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.lpVerb = u"runas";
    info.lpFile = wideText(program);
    info.lpParameters = wideText(parameters);
    info.nShow = platform::SW_SHOW;
    return platform::ShellExecuteExW(&info);
}
