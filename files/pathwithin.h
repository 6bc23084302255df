#pragma once

#include <QString>

// Whether path is folder itself or lies inside it, comparing whole path
// components and ignoring letter case, as Windows paths compare: "C:/A/1.0"
// holds "c:/a/1.0/bin" but not "C:/A/1.0.5".
bool isWithinFolder(const QString &path, const QString &folder);
