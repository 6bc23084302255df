#pragma once

#include "platform/types.h"

// What the Windows Installer (msi.dll) knows of a product, asked by its
// product code, a GUID in braces such as
// "{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}". The installer asks before it
// lets MsiExec remove a product: an uninstall string in the registry only
// names a product, the Windows Installer tells whether it is one.
namespace platform {

// The state of a product (MsiQueryProductStateW).
using INSTALLSTATE = int;
// The product code is no GUID in braces.
constexpr INSTALLSTATE INSTALLSTATE_INVALIDARG = -2;
// The Windows Installer knows no such product.
constexpr INSTALLSTATE INSTALLSTATE_UNKNOWN = -1;
// Advertised (offered for installing on first use), not installed.
constexpr INSTALLSTATE INSTALLSTATE_ADVERTISED = 1;
// Installed for another user, not for this one nor the machine.
constexpr INSTALLSTATE INSTALLSTATE_ABSENT = 2;
// Installed, for the machine or for this user.
constexpr INSTALLSTATE INSTALLSTATE_DEFAULT = 5;

// Where the product stands for this user and the machine; from this layer
// INSTALLSTATE_UNKNOWN too when the Windows Installer cannot be loaded.
[[nodiscard]] INSTALLSTATE MsiQueryProductStateW(const WCHAR *szProduct);

// Properties of MsiGetProductInfoW.
// The product's name, as its package gives it.
inline constexpr const WCHAR *INSTALLPROPERTY_PRODUCTNAME = u"ProductName";
// Its version as text, "major.minor.build"; only for an installed product.
inline constexpr const WCHAR *INSTALLPROPERTY_VERSIONSTRING = u"VersionString";

constexpr UINT ERROR_UNKNOWN_PRODUCT = 1605;
constexpr UINT ERROR_UNKNOWN_PROPERTY = 1608;
// The Windows Installer's own records cannot be read.
constexpr UINT ERROR_BAD_CONFIGURATION = 1610;

// Copies one property of a product into lpValueBuf, a buffer of
// *pcchValueBuf units, and sets *pcchValueBuf to the property's length
// without the terminating zero. ERROR_MORE_DATA, with that length, when the
// buffer is too small (a null lpValueBuf only asks for the length, with
// ERROR_SUCCESS). ERROR_UNKNOWN_PRODUCT for a product the Windows Installer
// does not know (nor as advertised), ERROR_UNKNOWN_PROPERTY for a property
// it does not hold, ERROR_INVALID_PARAMETER for a product code that is no
// GUID in braces, a null property or a buffer without its size;
// ERROR_BAD_CONFIGURATION when the Windows Installer's records cannot be read
// (or, from this layer, the Windows Installer cannot be loaded at all).
[[nodiscard]] UINT MsiGetProductInfoW(const WCHAR *szProduct, const WCHAR *szAttribute,
                                      WCHAR *lpValueBuf, DWORD *pcchValueBuf);

} // namespace platform
