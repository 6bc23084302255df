// A program for the runas tests. Normally it sleeps for the milliseconds of
// its second argument, then writes what it sees of itself (its token's
// elevation type, its arguments, working folder and machine folder) as JSON
// to the file named by its first, and exits with the code of its third:
//   elevation_probe OUTPUT [SLEEP_MS [EXIT_CODE]] [ARGUMENT...]
// With "--start" first it starts itself with "runas" and the remaining
// arguments, and exits at once without waiting:
//   elevation_probe --start OUTPUT [SLEEP_MS ...]

#include "platform/shellexecute.h"
#include "platform/sim/machinefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

int startElevated(const QStringList &arguments)
{
    const std::u16string program = QCoreApplication::applicationFilePath().toStdU16String();
    const std::u16string parameters = arguments.join(QLatin1Char(' ')).toStdU16String();
    platform::SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.lpVerb = u"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = platform::SW_SHOW;
    return platform::ShellExecuteExW(&info) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    if (arguments.at(1) == QLatin1String("--start"))
        return startElevated(arguments.mid(2));

    if (arguments.size() > 2)
        QThread::msleep(arguments.at(2).toULong());
    const QJsonObject report {
        { QStringLiteral("elevationType"), platform::sim::tokenElevationType() },
        { QStringLiteral("arguments"), QJsonArray::fromStringList(arguments.mid(1)) },
        { QStringLiteral("directory"), QDir::currentPath() },
        { QStringLiteral("machineFolder"), platform::sim::machineFolder() },
    };
    QFile output(arguments.at(1));
    if (!output.open(QIODevice::WriteOnly))
        return 3;
    output.write(QJsonDocument(report).toJson());
    return arguments.size() > 3 ? arguments.at(3).toInt() : 0;
}
