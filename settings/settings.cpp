#include "settings/settings.h"

#include "platform/developeroverrides.h"

namespace {

QString buildSetting(const char *overrideName, const char *builtIn)
{
    if (const auto value = platform::developerOverride(overrideName))
        return QString::fromStdString(*value);
    return QString::fromUtf8(builtIn);
}

// A duration in milliseconds that development builds may override; a value
// that is not a positive number is ignored.
int positiveMilliseconds(const char *overrideName, int builtIn)
{
    bool ok = false;
    const int value = buildSetting(overrideName, "").toInt(&ok);
    return ok && value > 0 ? value : builtIn;
}

QString downloadServer()
{
    return buildSetting("QUARV_DOWNLOAD_SERVER", QUARV_DOWNLOAD_SERVER);
}

QString setupServer()
{
    return buildSetting("QUARV_SETUP_SERVER", QUARV_SETUP_SERVER);
}

} // namespace

namespace Settings {

QString applicationName()
{
    return QStringLiteral("Quarv Installer");
}

QString applicationVersion()
{
    return QStringLiteral("1.3.1");
}

QString organisationName()
{
    return QStringLiteral("Ostrel GmbH");
}

QString productWord()
{
    return QStringLiteral("Quarv");
}

QString vendorText()
{
    return QStringLiteral("Quarv Software");
}

// An empty server gives an empty address: the client then has nowhere to
// send to and says so, instead of posting to a bare path.
QString setupServiceEndpoint()
{
    const QString server = setupServer();
    return server.isEmpty() ? QString() : server + QStringLiteral("/system/api/json/setup");
}

QString manifestAddress()
{
    const QString server = downloadServer();
    return server.isEmpty() ? QString() : server + QStringLiteral("/setup/package.json");
}

QString betaManifestAddress()
{
    const QString server = downloadServer();
    return server.isEmpty() ? QString() : server + QStringLiteral("/setup/package-beta.json");
}

QString supportAddress()
{
    return buildSetting("QUARV_SUPPORT_ADDRESS", QUARV_SUPPORT_ADDRESS);
}

// An override may name other keys (the tests sign with keys of their own),
// but an empty one never turns the check off: it leaves the built-in keys.
QString manifestPublicKeys()
{
    const QString keys = buildSetting("QUARV_MANIFEST_PUBLIC_KEYS", "");
    return keys.trimmed().isEmpty() ? QString::fromUtf8(QUARV_MANIFEST_PUBLIC_KEYS) : keys;
}

quint64 storedPasswordKey()
{
    return static_cast<quint64>(QUARV_STORED_PASSWORD_KEY);
}

QString extraCaCertificatesFile()
{
    return buildSetting("QUARV_EXTRA_CA_CERTS", "");
}

int downloadStallTimeout()
{
    return positiveMilliseconds("QUARV_STALL_TIMEOUT_MS", 30000);
}

int windowCloseWait()
{
    return positiveMilliseconds("QUARV_CLOSE_WAIT_MS", 5000);
}

QString elevatedRemovalArgument()
{
    return QStringLiteral("-elevated-removal");
}

} // namespace Settings
