#pragma once

#include "platform/msi.h"

#include <QJsonObject>
#include <QString>

// The simulated machine's Windows Installer product database: machine.json's
// "msiProducts", a list of products, each with its product code, its state
// and its properties. Both the Windows Installer calls (MsiQueryProductStateW,
// MsiGetProductInfoW) and the simulated MsiExec read it; MsiExec's removal of
// a product takes it out.
namespace platform::sim {

// A GUID in braces, the only form of a product code.
[[nodiscard]] bool isProductCode(const QString &text);

// How a product stands: its state and its properties.
struct MsiProduct
{
    INSTALLSTATE state = INSTALLSTATE_UNKNOWN;
    QJsonObject properties;
};

// The product of that code (letter case aside); the state is
// INSTALLSTATE_UNKNOWN when the database does not hold it. False when
// machine.json cannot tell.
[[nodiscard]] bool findMsiProduct(const QString &productCode, MsiProduct *product);

// Takes the product out of the database, where it is there. False when
// machine.json cannot be read or written.
[[nodiscard]] bool removeMsiProduct(const QString &productCode);

} // namespace platform::sim
