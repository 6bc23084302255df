#include "platform/sim/msiexec.h"

#include "platform/sim/msiproducts.h"
#include "platform/sim/registryadmin.h"

namespace platform::sim {

namespace {

// msiexec's exit codes, with ERROR_UNKNOWN_PRODUCT (platform/msi.h).
constexpr DWORD ERROR_INSTALL_FAILURE = 1603;
constexpr DWORD ERROR_INVALID_COMMAND_LINE = 1639;

// Where Windows Installer keeps a product's uninstall entry: the 64-bit and
// 32-bit views of the machine's software key and the user's own.
const char *const uninstallKeys[] = {
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
};

bool isSwitch(const QString &argument, std::initializer_list<const char *> names)
{
    if (!argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1Char('-')))
        return false;
    const QString name = argument.mid(1);
    for (const char *candidate : names) {
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The product code of "/x {ProductCode}" with optional quiet and restart
// switches; empty for any other command line. A product code names a
// registry key, so nothing but a GUID in braces may pass.
QString productToRemove(const QStringList &arguments)
{
    QString productCode;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (isSwitch(argument, { "x", "uninstall" }) && productCode.isEmpty()
            && i + 1 < arguments.size() && isProductCode(arguments.at(i + 1)))
            productCode = arguments.at(++i);
        else if (!isSwitch(argument, { "qn", "q", "quiet", "norestart" }))
            return QString();
    }
    return productCode;
}

} // namespace

DWORD runMsiExec(const QStringList &arguments)
{
    const QString productCode = productToRemove(arguments);
    if (productCode.isEmpty())
        return ERROR_INVALID_COMMAND_LINE;
    // Only what the Windows Installer holds for this user or the machine can
    // be removed; another user's product is unknown here.
    MsiProduct product;
    if (!findMsiProduct(productCode, &product))
        return ERROR_INSTALL_FAILURE;
    if (product.state != INSTALLSTATE_DEFAULT && product.state != INSTALLSTATE_ADVERTISED)
        return ERROR_UNKNOWN_PRODUCT;
    for (const char *key : uninstallKeys) {
        QString error;
        if (!deleteRegistryKeyTree(QLatin1String(key) + productCode, &error))
            return ERROR_INSTALL_FAILURE;
    }
    return removeMsiProduct(productCode) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

} // namespace platform::sim
