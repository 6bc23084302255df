#include "system/windowsinstaller.h"

#include "platform/environment.h"
#include "platform/msi.h"
#include "system/widetext.h"

#include <QDir>
#include <QUuid>

#include <vector>

using namespace platform;

namespace {

// One property of the product; nothing when the Windows Installer does not
// give it.
std::optional<QString> productProperty(const QString &productCode, const WCHAR *property)
{
    DWORD length = 0;
    if (MsiGetProductInfoW(wideText(productCode), property, nullptr, &length) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<WCHAR> value(std::size_t(length) + 1, 0);
    DWORD size = length + 1;
    if (MsiGetProductInfoW(wideText(productCode), property, value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromUtf16(value.data(), int(size));
}

} // namespace

std::optional<WindowsInstallerProduct> installedWindowsInstallerProduct(const QString &productCode)
{
    // QUuid also reads a GUID without braces; the comparison holds them.
    const QString canonical = QUuid(productCode).toString(QUuid::WithBraces).toUpper();
    if (QUuid(productCode).isNull() || canonical.compare(productCode, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (MsiQueryProductStateW(wideText(canonical)) != INSTALLSTATE_DEFAULT)
        return std::nullopt;
    const std::optional<QString> name = productProperty(canonical, INSTALLPROPERTY_PRODUCTNAME);
    if (!name || name->isEmpty())
        return std::nullopt;
    return WindowsInstallerProduct {
        canonical, *name,
        productProperty(canonical, INSTALLPROPERTY_VERSIONSTRING).value_or(QString())
    };
}

QString windowsInstallerProgram()
{
    WCHAR folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QDir::toNativeSeparators(
            QDir::fromNativeSeparators(QString::fromUtf16(folder, int(length)))
            + QStringLiteral("/msiexec.exe"));
}
