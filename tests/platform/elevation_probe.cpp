// A program for the runas tests: writes what it sees of itself (its token's
// elevation type, its arguments and working folder) as JSON to the file named
// by its first argument, then sleeps for the milliseconds of the second and
// exits with the code of the third.
//   elevation_probe OUTPUT [SLEEP_MS [EXIT_CODE]] [ARGUMENT...]

#include "platform/sim/machinefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QJsonObject report {
        { QStringLiteral("elevationType"), platform::sim::tokenElevationType() },
        { QStringLiteral("arguments"), QJsonArray::fromStringList(arguments.mid(1)) },
        { QStringLiteral("directory"), QDir::currentPath() },
    };
    QFile output(arguments.at(1));
    if (!output.open(QIODevice::WriteOnly))
        return 3;
    output.write(QJsonDocument(report).toJson());
    output.close();
    if (arguments.size() > 2)
        QThread::msleep(arguments.at(2).toULong());
    return arguments.size() > 3 ? arguments.at(3).toInt() : 0;
}
