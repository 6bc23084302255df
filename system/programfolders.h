#pragma once

#include <QString>
#include <QStringList>

// The programs folder (%ProgramFiles%) with "/" separators, or empty.
QString programsFolder();

// Every programs folder of the machine: ProgramFiles, ProgramFiles(x86) and
// ProgramW6432, each once (an unset one as one empty entry).
QStringList programsFolders();

// The current user's Start menu programs folder with "/" separators, or empty.
QString startMenuProgramsFolder();
