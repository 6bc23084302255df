#pragma once

#include <QString>

// Changes to the simulated registry made as an administrator would make them,
// outside the installer's own registry calls: for the quarv-sim tool, tests
// and the simulated Windows Installer. No elevation is needed and registry
// views play no part: paths name keys as they are stored, with the 32-bit
// view's keys under "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node".
// Every function returns false with a readable reason in error on failure;
// a machine registry that does not parse is never overwritten.
namespace platform::sim {

// Merges a .reg file (UTF-8, or UTF-16LE with BOM) into the machine's
// registry as the Registry Editor imports it: keys are created, values set or
// replaced, "[-KEY]" and "\"Name\"=-" lines delete. Nothing changes when the
// file does not parse.
bool importRegistryFile(const QString &path, QString *error);

// Writes the machine's whole registry to path in the Registry Editor's export
// form (UTF-16LE with BOM, CRLF line ends), replacing the file atomically.
bool exportRegistryFile(const QString &path, QString *error);

// Deletes a key with everything below it, given by its full path such as
// "HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\X".
// A missing key is no error; *deleted, when given, tells whether it existed.
bool deleteRegistryKeyTree(const QString &keyPath, QString *error, bool *deleted = nullptr);

} // namespace platform::sim
