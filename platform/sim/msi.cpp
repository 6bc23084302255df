#include "platform/msi.h"

#include "platform/sim/msiproducts.h"
#include "platform/sim/nativepath.h"

// The simulated Windows Installer answers from the machine's product
// database (platform/sim/msiproducts.h).
namespace platform {

INSTALLSTATE MsiQueryProductStateW(const WCHAR *szProduct)
{
    const QString productCode = sim::fromWide(szProduct);
    if (!szProduct || !sim::isProductCode(productCode))
        return INSTALLSTATE_INVALIDARG;
    sim::MsiProduct product;
    // A database that cannot be read knows nothing.
    if (!sim::findMsiProduct(productCode, &product))
        return INSTALLSTATE_UNKNOWN;
    return product.state;
}

UINT MsiGetProductInfoW(const WCHAR *szProduct, const WCHAR *szAttribute, WCHAR *lpValueBuf,
                        DWORD *pcchValueBuf)
{
    const QString productCode = sim::fromWide(szProduct);
    if (!szProduct || !sim::isProductCode(productCode) || !szAttribute
        || (lpValueBuf && !pcchValueBuf))
        return ERROR_INVALID_PARAMETER;
    sim::MsiProduct product;
    if (!sim::findMsiProduct(productCode, &product))
        return ERROR_BAD_CONFIGURATION;
    // Another user's product is not this user's to ask about.
    if (product.state != INSTALLSTATE_DEFAULT && product.state != INSTALLSTATE_ADVERTISED)
        return ERROR_UNKNOWN_PRODUCT;
    const QString attribute = sim::fromWide(szAttribute);
    const QJsonValue property = product.properties.value(attribute);
    // The version is the installation's: an advertised product has none.
    const bool installedOnly = attribute == sim::fromWide(INSTALLPROPERTY_VERSIONSTRING);
    if (!property.isString() || (installedOnly && product.state != INSTALLSTATE_DEFAULT))
        return ERROR_UNKNOWN_PROPERTY;
    const std::u16string value = property.toString().toStdU16String();
    if (!pcchValueBuf)
        return ERROR_SUCCESS;
    const DWORD size = *pcchValueBuf;
    *pcchValueBuf = DWORD(value.size());
    if (!lpValueBuf)
        return ERROR_SUCCESS;
    if (value.size() >= size)
        return ERROR_MORE_DATA;
    value.copy(lpValueBuf, value.size());
    lpValueBuf[value.size()] = u'\0';
    return ERROR_SUCCESS;
}

} // namespace platform
