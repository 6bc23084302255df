#pragma once

#include <QString>

// The installer's fixed settings, defined once. Names and version are
// constants; the network addresses are build-time settings which development
// builds may override from the environment (see docs/ARCHITECTURE.md).
namespace Settings {

QString applicationName(); // "Quarv Installer"
QString applicationVersion(); // "1.3.1"
QString organisationName(); // "Ostrel GmbH"
QString productWord(); // "Quarv"
QString vendorText(); // "Quarv Software"

QString setupServiceEndpoint(); // <setup server>/system/api/json/setup
QString manifestAddress(); // <download server>/setup/package.json
QString betaManifestAddress(); // <download server>/setup/package-beta.json
QString supportAddress();

// The minisign public keys whose signature the manifest must carry, as text
// separated by spaces; empty when manifests are not checked.
QString manifestPublicKeys();

// The key of the Usenet client's stored-password cipher.
quint64 storedPasswordKey();

// A PEM file whose certificates are trusted in addition to the system's;
// empty when there is none.
QString extraCaCertificatesFile();

// How long a download request or a report to the setup service may move no
// data before it is aborted, in milliseconds: 30 seconds. Development builds
// take QUARV_STALL_TIMEOUT_MS, so a demo or test of a stalled server need not
// wait that long; a value that is not a positive number is ignored.
int downloadStallTimeout();

// How long the install steps wait for the windows they asked to close to go
// before files are replaced, in milliseconds: 5 seconds. Development builds
// take QUARV_CLOSE_WAIT_MS in the same way.
int windowCloseWait();

// The whole argument that the copy started with administrator rights is
// given, "-elevated-removal": it removes the old software that needs the
// rights and ends, leaving the installation to the copy that started it.
QString elevatedRemovalArgument();
// How long the installer waits for that copy, in seconds: 10 minutes, room
// for the manifest's fetch with its retries and each removal's wait.
constexpr int elevatedRemovalWait = 600;

} // namespace Settings
