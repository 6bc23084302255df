#pragma once

#include <QByteArray>

// The value of an "Authorization" header with the Usenet client's stored
// account ("Basic" and the Base64 of user name, ':' and password), or empty
// when the client stored no complete account for this user.
//
// The client keeps its settings with Qt's native settings under
// HKEY_CURRENT_USER\Software\Quarv Usenet\Quarv: the group "Connector" is a
// sub-key holding the string values "Username" and "PasswordCrypted". They
// are read through the registry calls directly, so the simulated machine
// answers exactly as Windows would. A missing key or value, or a value of
// another type, reads as empty.
//
// The account only ever lives in this function's locals: it is not logged,
// shown or kept.
QByteArray clientAuthorization();
