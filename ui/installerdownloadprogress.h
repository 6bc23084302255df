#pragma once

#include <QString>

// What the install window shows of the download of a newer installer.
struct InstallerDownloadProgress
{
    // The bar's value of 100: received × 100 ÷ total, truncated and capped at
    // 100; -1 when the total is not known (0 or less), so the bar keeps its
    // value.
    int percent = -1;
    // "Downloading new installer (%1 of %2 complete)" with both amounts as
    // progress texts show data; translated in the install window's context.
    QString text;
};

InstallerDownloadProgress installerDownloadProgress(qint64 received, qint64 total);
