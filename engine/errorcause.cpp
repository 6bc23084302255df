#include "engine/errorcause.h"

#include "platform/files.h"

InstallerError::Cause causeOfFailedRequest(const Fetch::Failure &failure)
{
    using Cause = InstallerError::Cause;
    // An answer that is not the file, unless it broke off on its way.
    const bool success = failure.status >= 200 && failure.status <= 299;
    if (failure.status != 0 && (!success || failure.error == QNetworkReply::NoError))
        return Cause::ServerAnswered;
    switch (failure.abort) {
    case Fetch::Abort::Stalled:
    case Fetch::Abort::TooLate:
        return Cause::TimedOut;
    case Fetch::Abort::TooLarge:
        return Cause::Unknown;
    case Fetch::Abort::None:
        break;
    }
    switch (failure.error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Cause::NoConnection;
    case QNetworkReply::ConnectionRefusedError:
        return Cause::ServerUnreachable;
    case QNetworkReply::RemoteHostClosedError:
        return Cause::ConnectionBroken;
    case QNetworkReply::TimeoutError:
        return Cause::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return Cause::CertificateNotTrusted;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Cause::ProxyRefused;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return Cause::ProxyLoginRefused;
    default:
        return Cause::Unknown;
    }
}

InstallerError::Cause causeOfFailedFileStep(platform::DWORD systemError)
{
    using Cause = InstallerError::Cause;
    switch (systemError) {
    case platform::ERROR_DISK_FULL:
    case platform::ERROR_HANDLE_DISK_FULL:
        return Cause::DiskFull;
    case platform::ERROR_SHARING_VIOLATION:
    case platform::ERROR_LOCK_VIOLATION:
        return Cause::FileInUse;
    default:
        return Cause::NotWritable;
    }
}

InstallerError fileStepError(InstallerError::Kind kind, const QString &path,
                             platform::DWORD systemError)
{
    if (path.isEmpty())
        return { kind, 0, {} };
    return { kind, 0, path, causeOfFailedFileStep(systemError) };
}
