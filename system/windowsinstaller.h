#pragma once

#include <QString>

#include <optional>

// A product as the Windows Installer itself holds it.
struct WindowsInstallerProduct
{
    // The product code that was confirmed, a GUID in braces in upper case:
    // the one to hand to MsiExec.
    QString productCode;
    // Its "ProductName".
    QString name;
    // Its "VersionString"; empty when the Windows Installer gives none.
    QString version;
};

// The product of that code when the Windows Installer holds it as installed
// (for the machine or this user); nothing for a product it does not know,
// one that is only advertised or installed for another user, a product
// without a name, and a code that is no GUID in braces.
[[nodiscard]] std::optional<WindowsInstallerProduct>
installedWindowsInstallerProduct(const QString &productCode);

// msiexec.exe in the Windows system folder, with native separators; empty
// when the system folder cannot be found. Never a program found on a search
// path, which could start with the current folder or the program's own.
[[nodiscard]] QString windowsInstallerProgram();
