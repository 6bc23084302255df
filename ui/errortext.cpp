// The words that the windows show for each of the engine's errors.
#include "ui/abstractdialog.h"

#include "engine/installererror.h"
#include "settings/settings.h"

#include <QDir>

QString AbstractDialog::errorText(const InstallerError &error)
{
    using Kind = InstallerError::Kind;
    switch (error.kind) {
    case Kind::DownloadFailed:
        return tr("Cannot download installation files.<br/>HTTP status %1.").arg(error.httpStatus);
    case Kind::ManifestNotVerified:
        return tr("The installation information could not be verified.");
    case Kind::ElevationRefused:
        return tr("The installer needs administrator rights to replace the old version. Please "
                  "try again and confirm the prompt.");
    case Kind::DownloadNotWritable:
    case Kind::InstallationNotWritable:
        return tr("Cannot write to disk.");
    case Kind::PartialFileNotOpened:
    case Kind::ExtractionFailed:
        return tr("Cannot extract installer data.");
    case Kind::PackageNotOpened:
        return tr("Cannot open file.");
    case Kind::NoInstallInformation:
        return tr("No install information was found.");
    case Kind::NoSuitableFile:
        return tr("No suitable file was found for your system.");
    case Kind::VerificationFailed:
        return tr("File verification failed.");
    case Kind::GzipNotSupported:
        return tr("GZIP compression isn't supported yet");
    case Kind::UnknownCompression:
        return tr("Invalid compression format");
    case Kind::NoInstalledVersion:
        return tr("No installed version found to remove.");
    case Kind::NoUninstallInformation:
        return tr("No uninstall information found.");
    case Kind::FilesNotRemoved:
        return tr("Some files in %1 could not be removed. Please close %2 and try again.")
                .arg(QDir::toNativeSeparators(error.folder), Settings::productWord());
    }
    return QString();
}
