/*
 * Builds the path from the running program's own extension: setup.exe with root C:/App gives
 * C:/App/installer.exe.
 */
#include "backend/installercopy.h"

#include "model/filename.h"

#include <QCoreApplication>

QString installerCopyPath(const QString &installRoot)
{
    const Model::FileName program(QCoreApplication::applicationFilePath());
    return installRoot + QStringLiteral("/installer.") + program.extension();
}
