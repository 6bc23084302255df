#pragma once

#include <QJsonObject>
#include <QString>

// The manifest "quarv-publish init" starts with: the program, the
// application's name and version, the program started after installing and
// one link to it in the Start menu; the first package goes in beside.
QJsonObject startingManifest(const QString &exeName, const QString &appName,
                             const QString &version);

// What the keys of the starting manifest mean and what to do next, printed
// by "init" in place of the comments JSON cannot hold.
QString startingManifestGuide(const QString &manifestPath);

// The one program at the top of the application folder ("Quarv.exe"), or
// empty when there is none or more than one.
QString onlyProgramIn(const QString &folder);
