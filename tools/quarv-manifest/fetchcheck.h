#pragma once

#include "model/instructions.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

class QIODevice;

// Fetches what a manifest names as the installer would: over HTTPS with the
// system's certificate authorities and the extra ones given, following no
// redirect (the installer follows none), first HEAD, then GET. Every way the
// answer would fail a user is a problem in words, naming the address.
class Fetcher
{
public:
    explicit Fetcher(const QList<QSslCertificate> &extraAuthorities);

    struct Result
    {
        QStringList problems; // empty: fetched whole with 200
        QByteArray sha512; // of the body received
        qint64 size = 0;
    };

    // HEAD, then GET with the body written to into (open for writing).
    Result fetch(const QUrl &url, QIODevice *into) const;

private:
    QList<QSslCertificate> m_extraAuthorities;
};

// Every file the manifest lists, fetched from its address: what the server
// answers, and whether what it sends is the file its entry describes (for a
// package everything packageProblems checks). Each reason names the
// element; what was fetched goes to fetched.
QStringList fetchedFileErrors(const Model::Instructions &instructions, const Fetcher &fetcher,
                              QJsonArray *fetched);
