#pragma once

#include <QString>

// The product code of a Windows Installer removal command of exactly the form
// "MsiExec.exe /x {product code} /qn", the code a GUID in braces; empty for
// any other command, which is never run with administrator rights.
QString msiProductCode(const QString &command);
