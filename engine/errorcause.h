#pragma once

#include "engine/installererror.h"
#include "platform/types.h"
#include "transfer/fetch.h"

// What the engine can tell the user of why a step failed, from what the
// network or the system said.

// A request whose last attempt failed as failure says.
[[nodiscard]] InstallerError::Cause causeOfFailedRequest(const Fetch::Failure &failure);

// A file step that failed with the system's error code systemError.
[[nodiscard]] InstallerError::Cause causeOfFailedFileStep(platform::DWORD systemError);

// An error about the file or folder at path, which a file step could not
// write or open, with the cause that systemError tells.
[[nodiscard]] InstallerError fileStepError(InstallerError::Kind kind, const QString &path,
                                           platform::DWORD systemError);
