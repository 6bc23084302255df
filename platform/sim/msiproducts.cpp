#include "platform/sim/msiproducts.h"

#include "platform/sim/machinefolder.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace platform::sim {

namespace {

const QString productsKey = QStringLiteral("msiProducts");

bool isProduct(const QJsonValue &entry, const QString &productCode)
{
    return entry.toObject()
                   .value(QStringLiteral("productCode"))
                   .toString()
                   .compare(productCode, Qt::CaseInsensitive)
            == 0;
}

INSTALLSTATE stateOf(const QJsonObject &entry)
{
    const QString state = entry.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("advertised"))
        return INSTALLSTATE_ADVERTISED;
    if (state == QLatin1String("otherUser"))
        return INSTALLSTATE_ABSENT;
    return INSTALLSTATE_DEFAULT;
}

} // namespace

bool isProductCode(const QString &text)
{
    static const QRegularExpression guid(
            QStringLiteral("\\A\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-"
                           "9A-Fa-f]{12}\\}\\z"));
    return guid.match(text).hasMatch();
}

bool findMsiProduct(const QString &productCode, MsiProduct *product)
{
    *product = MsiProduct();
    QJsonValue products;
    if (!machineValue(productsKey, &products))
        return false;
    for (const QJsonValue &entry : products.toArray()) {
        if (isProduct(entry, productCode)) {
            product->state = stateOf(entry.toObject());
            product->properties = entry.toObject().value(QStringLiteral("properties")).toObject();
            break;
        }
    }
    return true;
}

bool removeMsiProduct(const QString &productCode)
{
    return updateMachineValue(productsKey, [&](const QJsonValue &value) {
        if (value.isUndefined())
            return value;
        QJsonArray products = value.toArray();
        for (int i = 0; i < products.size(); ++i) {
            if (isProduct(products.at(i), productCode)) {
                products.removeAt(i);
                return QJsonValue(products);
            }
        }
        return value;
    });
}

} // namespace platform::sim
