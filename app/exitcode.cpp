#include "app/exitcode.h"

ExitCode exitCodeFor(InstallerError::Kind kind)
{
    using Kind = InstallerError::Kind;
    switch (kind) {
    case Kind::DownloadFailed:
        return ExitCode::DownloadFailed;
    case Kind::ManifestNotVerified:
    case Kind::VerificationFailed:
        return ExitCode::VerificationFailed;
    // Under "-silent" nobody is asked: the engine's restart with
    // administrator rights is not started and fails as a refused one.
    case Kind::ElevationRefused:
        return ExitCode::NeedsElevation;
    case Kind::DownloadNotWritable:
    case Kind::PartialFileNotOpened:
    case Kind::PackageNotOpened:
    case Kind::InstallationNotWritable:
        return ExitCode::WriteFailed;
    case Kind::NoInstallInformation:
    case Kind::NoSuitableFile:
    case Kind::GzipNotSupported:
    case Kind::UnknownCompression:
        return ExitCode::NoUsablePackage;
    case Kind::ExtractionFailed:
        return ExitCode::ExtractionFailed;
    case Kind::NoInstalledVersion:
    case Kind::NoUninstallInformation:
        return ExitCode::NothingToRemove;
    case Kind::FilesNotRemoved:
        return ExitCode::CancelledByRunningApplication;
    }
    return ExitCode::Unfinished;
}

const char *exitReason(ExitCode code)
{
    switch (code) {
    case ExitCode::Success:
        return "done";
    case ExitCode::NoUsablePackage:
        return "no usable package for this machine";
    case ExitCode::DownloadFailed:
        return "download failed";
    case ExitCode::VerificationFailed:
        return "verification failed";
    case ExitCode::WriteFailed:
        return "disk full or write failed";
    case ExitCode::CancelledByRunningApplication:
        return "cancelled by a running application";
    case ExitCode::NeedsElevation:
        return "needs elevation";
    case ExitCode::NothingToRemove:
        return "nothing to remove";
    case ExitCode::ExtractionFailed:
        return "the package could not be unpacked";
    case ExitCode::AnotherInstallerRunning:
        return "another installer is running";
    case ExitCode::Unfinished:
        return "ended before the run was finished";
    }
    return "";
}
