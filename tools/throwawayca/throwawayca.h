#pragma once

#include <QString>

// A throw-away certificate authority and a server certificate for
// "localhost" and 127.0.0.1, made with the openssl command in `folder`:
// what the tests and the development server speak TLS with, verification on.
struct ThrowawayCa
{
    QString caCertificateFile; // PEM; what QUARV_EXTRA_CA_CERTS points at
    QString certificateFile; // PEM, signed by the CA
    QString keyFile; // PEM, unencrypted

    // Empty files and a message in `error` when openssl failed.
    static ThrowawayCa create(const QString &folder, QString *error);
};
