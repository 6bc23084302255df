#pragma once

#include <QByteArray>

#include <memory>

class QIODevice;

// The cryptographic primitives, each a thin wrapper of OpenSSL's libcrypto:
// nothing here is computed by hand.
namespace Crypto {

// A SHA-512 digest taken piece by piece, as data arrives.
class Sha512
{
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512 &) = delete;
    Sha512 &operator=(const Sha512 &) = delete;

    void reset();
    void addData(const QByteArray &data);
    // Reads the device to its end in pieces; false when a read failed.
    bool addData(QIODevice *device);
    // The digest of everything added so far (64 bytes); more may be added
    // afterwards.
    QByteArray result() const;

    static QByteArray hash(const QByteArray &data);

private:
    struct Context;
    std::unique_ptr<Context> d;
};

// BLAKE2b with its full 64-byte output, as minisign prehashes a file.
QByteArray blake2b512(const QByteArray &data);

// Ed25519 with a raw public key (32 bytes) and signature (64 bytes). Making
// signatures is the tools' part (signing/signingprimitives.h).
bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message,
                   const QByteArray &signature);

} // namespace Crypto
