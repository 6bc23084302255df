#pragma once

#include "model/instructions.h"
#include "model/remotefile.h"

#include <QJsonArray>

#include <QString>
#include <QStringList>

// What a package at hand (the file beside the manifest, where quarv-publish
// puts it, or one fetched from its address) lacks for its entry: the digest
// the entry names, a ZIP archive the installer can read, and the program
// the manifest names ("exe_base_name" or "exe_name") at its top, without
// which the installation succeeds and then cannot start it. Empty when it
// lacks nothing.
// The package is read from path and named in the reasons as label.
QStringList packageProblems(const QString &path, const QString &label,
                            const Model::RemoteFile &file, const QString &exeName);

// The same for every package that lies beside the manifest under its file
// name, as quarv-publish writes them; each reason names the element. The
// packages opened go to checked.
QStringList localPackageErrors(const QString &manifestPath,
                               const Model::Instructions &instructions, QJsonArray *checked);
