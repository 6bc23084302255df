#include "crypto/primitives.h"

#include "crypto/libcrypto.h"

#include <QIODevice>

namespace Crypto {

struct Sha512::Context
{
    DigestContextPointer context { EVP_MD_CTX_new(), EVP_MD_CTX_free };
};

Sha512::Sha512()
    : d(std::make_unique<Context>())
{
    reset();
}

Sha512::~Sha512() = default;

void Sha512::reset()
{
    EVP_DigestInit_ex(d->context.get(), EVP_sha512(), nullptr);
}

void Sha512::addData(const QByteArray &data)
{
    EVP_DigestUpdate(d->context.get(), data.constData(), std::size_t(data.size()));
}

bool Sha512::addData(QIODevice *device)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = device->read(buffer, sizeof buffer);
        if (read < 0)
            return false;
        if (read == 0)
            return device->atEnd();
        EVP_DigestUpdate(d->context.get(), buffer, std::size_t(read));
    }
}

QByteArray Sha512::result() const
{
    // Finished on a copy, so that more data may follow.
    const DigestContextPointer copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (!copy || !EVP_MD_CTX_copy_ex(copy.get(), d->context.get())
        || !EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char *>(digest.data()), &size))
        return {};
    digest.truncate(int(size));
    return digest;
}

QByteArray Sha512::hash(const QByteArray &data)
{
    Sha512 sha512;
    sha512.addData(data);
    return sha512.result();
}

QByteArray blake2b512(const QByteArray &data)
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (!EVP_Digest(data.constData(), std::size_t(data.size()),
                    reinterpret_cast<unsigned char *>(digest.data()), &size, EVP_blake2b512(),
                    nullptr))
        return {};
    digest.truncate(int(size));
    return digest;
}

bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message,
                   const QByteArray &signature)
{
    if (publicKey.size() != ed25519KeySize || signature.size() != ed25519SignatureSize)
        return false;
    const KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey),
                                                     std::size_t(publicKey.size())),
                         EVP_PKEY_free);
    const DigestContextPointer context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes the whole message at once: no digest of its own is named.
    return key && context
            && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
            && EVP_DigestVerify(context.get(), bytes(signature), std::size_t(signature.size()),
                                bytes(message), std::size_t(message.size()))
            == 1;
}

} // namespace Crypto
