#pragma once

#include <QString>

#include <optional>

class InstallerHost;

// The newest signature time of a manifest that this user's installer has
// accepted, one for each manifest (channel: "package.json",
// "package-beta.json"), kept in the user's registry (HKEY_CURRENT_USER,
// "Software\<product>\Installer\Manifest signatures", a value named after
// the manifest, its seconds since 1970 as text). An older signature is a
// manifest served again after a newer one: a rollback.
class SignatureTimes
{
public:
    explicit SignatureTimes(const InstallerHost *host);

    // Nothing when none was accepted yet, or the value cannot be read as
    // seconds.
    [[nodiscard]] std::optional<qint64> newestAccepted(const QString &manifestName) const;
    // Keeps seconds unless a newer time is kept already; false when it
    // could not be written (logged).
    bool accept(const QString &manifestName, qint64 seconds);

private:
    const InstallerHost *const m_host;
};
