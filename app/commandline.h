#pragma once

#include "settings/runmode.h"

#include <QStringList>

// What the command line asks for. The installer takes no options in the usual
// sense: the words "uninstall", "update" and "force" count wherever they
// stand, in any argument (the program path included) and in any case. The
// silent mode, which shows no window at all, is asked for only by a whole
// argument "-silent" or "/silent" (in any case) after the program path: an
// installer kept in a folder named "silent" still shows its window. The copy
// started with administrator rights is given the one whole argument
// Settings::elevatedRemovalArgument() (elevatedRemoval).
struct CommandLine
{
    RunMode mode = RunMode::Install;
    bool force = false;
    bool silent = false;
    bool elevatedRemoval = false;
};

CommandLine scanArguments(const QStringList &arguments);

// Whether an installer at this file path is a beta build: its file name has
// "beta" right after a '_', '-' or '.'.
bool isBetaFilePath(const QString &filePath);

// isBetaFilePath of the running installer.
bool isBetaBuild();
