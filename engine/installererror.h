#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// What went wrong, as the engine tells the windows: a kind, with the detail
// that its text names. The words and their markup are the windows' own.
struct InstallerError
{
    Q_GADGET

public:
    enum class Kind {
        DownloadFailed, // a request failed after its retries; httpStatus
        ManifestNotVerified, // its signature is missing or does not verify
        ElevationRefused, // the prompt for administrator rights was refused
        DownloadNotWritable, // the temporary folder or the package's file
        PartialFileNotOpened, // the package's partial file cannot be made
        PackageNotOpened, // another program holds the downloaded package
        NoInstallInformation, // the manifest is not valid for installing
        NoSuitableFile, // valid, but without a package for this machine
        VerificationFailed, // the package's digest does not match
        GzipNotSupported,
        UnknownCompression,
        ExtractionFailed,
        InstallationNotWritable, // the installer copy, package.json, the entry
        NoInstalledVersion,
        NoUninstallInformation,
        FilesNotRemoved, // folder
    };
    Q_ENUM(Kind)

    // Why it went wrong, where the engine can tell; the windows name it under
    // the error's own words.
    enum class Cause {
        Unknown,
        NoConnection, // the server's name cannot be looked up: offline, mostly
        ServerUnreachable, // the server refused the connection
        ConnectionBroken, // the server or the network dropped it
        TimedOut, // nothing came for the stall time-out
        CertificateNotTrusted, // the server's certificate
        ProxyRefused, // the proxy cannot be reached or refused the connection
        ProxyLoginRefused, // the proxy wants a user name and password
        ServerAnswered, // with httpStatus
        DiskFull, // the disk of folder
        FileInUse, // folder: the file another program holds
        NotWritable, // folder
    };
    Q_ENUM(Cause)

    Kind kind = Kind::DownloadFailed;
    int httpStatus = 0; // DownloadFailed: 0 when no answer came
    // FilesNotRemoved: the version folder that stays; with a cause, the
    // folder or file that it concerns.
    QString folder;
    Cause cause = Cause::Unknown;

    // Whether trying again may help, and the window offers it.
    bool isRecoverable() const
    {
        switch (kind) {
        case Kind::DownloadFailed:
        case Kind::ManifestNotVerified:
        case Kind::ElevationRefused:
        case Kind::DownloadNotWritable:
        case Kind::PartialFileNotOpened:
        case Kind::PackageNotOpened:
            return true;
        case Kind::NoInstallInformation:
        case Kind::NoSuitableFile:
        case Kind::VerificationFailed:
        case Kind::GzipNotSupported:
        case Kind::UnknownCompression:
        case Kind::ExtractionFailed:
        case Kind::InstallationNotWritable:
        case Kind::NoInstalledVersion:
        case Kind::NoUninstallInformation:
        case Kind::FilesNotRemoved:
            break;
        }
        return false;
    }
};

Q_DECLARE_METATYPE(InstallerError)
