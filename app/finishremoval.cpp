#include "app/finishremoval.h"

#include "app/singleapplication.h"
#include "engine/removalend.h"
#include "platform/processes.h"
#include "settings/settings.h"

#include <QString>

using namespace platform;

bool isFinishRemovalRun(int argc, char **argv)
{
    return argc == 3 && QString::fromLocal8Bit(argv[1]) == finishRemovalArgument();
}

int runFinishRemoval(int &argc, char **argv)
{
    bool isNumber = false;
    const DWORD uninstaller = QString::fromLocal8Bit(argv[2]).toULong(&isNumber);
    // A handle of the uninstaller's process is signalled once it has ended
    // and its program file is free. One that cannot be opened has ended
    // already; should its id have passed to another process meanwhile, that
    // one is waited for, which only delays the work.
    if (isNumber) {
        const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, uninstaller));
        if (process)
            (void)WaitForSingleObject(process.get(), INFINITE);
    }
    // An installer that has started meanwhile may be installing anew, into
    // the same root: it keeps the guard while it runs, and the copy is left
    // to it.
    SingleApplication app(argc, argv, Settings::applicationName());
    if (!app.isRunning())
        finishRemoval();
    return 0;
}
