#pragma once

#include "engine/installererror.h"

// How a run started with "-silent" ends, as its exit code tells a
// deployment script; docs/commandline.md lists them. The failures start at 10:
// the small numbers are what crashed programs and runtimes return (abort()
// gives 3 on Windows), and a script must not read those as one of ours.
enum class ExitCode : int {
    Success = 0, // installed, updated or removed
    NoUsablePackage = 10, // no valid manifest, or no package for this machine
    DownloadFailed = 11, // the manifest or the package, after the retries
    VerificationFailed = 12, // the package's digest or the manifest's signature
    WriteFailed = 13, // the disk is full, or a file or folder cannot be written
    CancelledByRunningApplication = 14, // a running Quarv holds files to remove
    NeedsElevation = 15, // administrator rights are needed, and were not given
    NothingToRemove = 16, // no installed version, or none that can be removed
    ExtractionFailed = 17, // the package cannot be unpacked (the log says why)
    AnotherInstallerRunning = 18, // another installer stayed: nothing was done
    Unfinished = 19, // the run ended before an outcome was known
};

[[nodiscard]] ExitCode exitCodeFor(InstallerError::Kind kind);

// What the log's last line says about the code.
[[nodiscard]] const char *exitReason(ExitCode code);
