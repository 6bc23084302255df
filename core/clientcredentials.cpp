#include "core/clientcredentials.h"

#include "core/storedtextcipher.h"
#include "platform/registry.h"

#include <string>

using namespace platform;

namespace {

// A string value as Qt's native settings wrote it: Qt stores a text that
// starts with '@' with one more '@' in front, to tell it from its typed forms.
QString readSettingsString(const RegKey &key, const char16_t *name)
{
    std::u16string stored;
    if (key.readValue(name, &stored) != ERROR_SUCCESS)
        return {};
    const QString text = QString::fromStdU16String(stored);
    return text.startsWith(QLatin1String("@@")) ? text.mid(1) : text;
}

} // namespace

QByteArray clientAuthorization()
{
    RegKey connector;
    if (connector.open(HKEY_CURRENT_USER, u"Software\\Quarv Usenet\\Quarv\\Connector", KEY_READ)
        != ERROR_SUCCESS)
        return {};
    const QString userName = readSettingsString(connector, u"Username");
    const QString password = readStoredPassword(readSettingsString(connector, u"PasswordCrypted"));
    if (userName.isEmpty() || password.isEmpty())
        return {};
    return "Basic " + (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}
