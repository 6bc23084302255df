/*
 * Builds rich text sentence by sentence, then wraps the result once in HTML.
 */
#include "ui/versionannouncement.h"

#include "settings/settings.h"

#include <QCoreApplication>

QString versionAnnouncement(const Model::Version &installed, const Model::Version &target)
{
    if (target.isZero())
        return {};
    // One two-argument arg() call, so a "%1" inside either value is not substituted again.
    QString text = QCoreApplication::translate("InstallDialog",
                                               "A new version <b>%1</b> of <b>%2</b> is available.")
                           .arg(target.toString(), Settings::vendorText());
    // Installed 1.2.0 with target 1.3.0 adds this line; an equal or older target does not.
    if (!installed.isNull() && target > installed)
        text += QLatin1String("<br/>")
                + QCoreApplication::translate("InstallDialog", "You're currently using version %1.")
                          .arg(installed.toString());
    return QStringLiteral("<center><font size='+1'>%1</font></center>").arg(text);
}
