#include "backend/signaturetimes.h"

#include "backend/registryvalues.h"
#include "base/logmessage.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "system/widetext.h"

#include <string>

using namespace platform;

namespace {

QString keyPath()
{
    return QStringLiteral("Software\\%1\\Installer\\Manifest signatures")
            .arg(Settings::productWord());
}

} // namespace

SignatureTimes::SignatureTimes(const InstallerHost *host)
    : m_host(host)
{
}

std::optional<qint64> SignatureTimes::newestAccepted(const QString &manifestName) const
{
    const QString path = keyPath();
    RegKey key;
    if (key.open(HKEY_CURRENT_USER, wideText(path), KEY_QUERY_VALUE | KEY_WOW64_64KEY)
        != LONG(ERROR_SUCCESS))
        return std::nullopt;
    std::u16string value;
    if (key.readValue(wideText(manifestName), &value) != LONG(ERROR_SUCCESS))
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = QString::fromStdU16String(value).toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}

bool SignatureTimes::accept(const QString &manifestName, qint64 seconds)
{
    const std::optional<qint64> kept = newestAccepted(manifestName);
    if (kept && *kept >= seconds)
        return true;
    const QString path = keyPath();
    RegKey key;
    const LONG result
            = key.create(HKEY_CURRENT_USER, wideText(path), KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (result != LONG(ERROR_SUCCESS)) {
        logMessage(m_host, "Cannot open/create RegKey '%s' because of error %d",
                   qUtf8Printable(path), int(result));
        return false;
    }
    return writeRegistryString(m_host, key.handle(), manifestName, QString::number(seconds));
}
