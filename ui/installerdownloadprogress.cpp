#include "ui/installerdownloadprogress.h"

#include "base/datasize.h"

#include <QCoreApplication>

InstallerDownloadProgress installerDownloadProgress(qint64 received, qint64 total)
{
    InstallerDownloadProgress progress;
    if (total > 0)
        progress.percent = qMin(100, int(double(received * 100) / double(total)));
    progress.text = QCoreApplication::translate("InstallDialog",
                                                "Downloading new installer (%1 of %2 complete)")
                            .arg(formatDataSize(received), formatDataSize(total));
    return progress;
}
