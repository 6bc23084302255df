#pragma once

#include <QStringList>

namespace platform::sim {

// Splits a Windows command line into arguments as the Microsoft C runtime
// does for a program's argv: blanks and tabs separate arguments outside
// double quotes; 2n backslashes before a double quote stand for n
// backslashes and the quote opens or closes a quoted part, 2n+1 backslashes
// before it for n backslashes and a literal quote; two double quotes inside
// a quoted part stand for one literal quote; other backslashes are literal.
QStringList splitCommandLine(const QString &commandLine);

} // namespace platform::sim
