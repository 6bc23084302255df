// The words that the windows show for each of the engine's errors and their
// causes.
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

namespace {

// A path inside a rich text, as Windows writes it.
QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path).toHtmlEscaped();
}

} // namespace

QString AbstractDialog::causeText(const InstallerError &error)
{
    using Cause = InstallerError::Cause;
    const int status = error.httpStatus;
    switch (error.cause) {
    case Cause::Unknown:
        break;
    case Cause::NoConnection:
        return tr("There is no network connection, or the server's name cannot be found.");
    case Cause::ServerUnreachable:
        return tr("The server could not be reached.");
    case Cause::ConnectionBroken:
        return tr("The connection to the server broke off.");
    case Cause::TimedOut:
        return tr("No data arrived for too long: the network or the server is too slow.");
    case Cause::CertificateNotTrusted:
        return tr("The server's certificate was not trusted.");
    case Cause::ProxyRefused:
        return tr("The proxy server refused the connection.");
    case Cause::ProxyLoginRefused:
        return tr("The proxy server asks for a user name and password, which were not given or "
                  "not accepted.");
    case Cause::ServerAnswered:
        if (status == 401 || status == 403)
            return tr("The server refused access (status %1).").arg(status);
        if (status == 404 || status == 410)
            return tr("The server does not have the file (status %1).").arg(status);
        if (status >= 500 && status <= 599)
            return tr("The server has a problem of its own (status %1). Please try again later.")
                    .arg(status);
        return tr("The server answered with status %1.").arg(status);
    case Cause::DiskFull:
        return tr("The disk that holds %1 is full.").arg(shownPath(error.folder));
    case Cause::FileInUse:
        return tr("%1 is in use by another program, such as a virus scanner.")
                .arg(shownPath(error.folder));
    case Cause::NotWritable:
        return tr("%1 cannot be written to.").arg(shownPath(error.folder));
    }
    return QString();
}
