// A stand-in installer process for the single-instance tests.
//   instance_probe KEY hold MS        take the key (or report it taken), serve
//                                     messages for MS milliseconds, exit 0
//   instance_probe KEY wait CHECKS MS wait for another holder like the
//                                     installer does; print the outcome
#include "app/instancewait.h"
#include "app/singleapplication.h"

#include <QTimer>

#include <cstdio>

namespace {

void say(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QByteArray command = argv[2];
    SingleApplication app(argc, argv, key);
    if (command == "hold") {
        say(app.isRunning() ? "running" : "holding");
        QObject::connect(&app, &SingleApplication::messageAvailable, &app,
                         [](const QString &message) { say(message.toUtf8().prepend("message:")); });
        QTimer::singleShot(QByteArray(argv[3]).toInt(), &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (command == "wait" && argc >= 5) {
        say(waitForOtherInstance(app, QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt())
                    ? "continued"
                    : "gave way");
        return 0;
    }
    return 2;
}
