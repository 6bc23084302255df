#include "signing/signingprimitives.h"

#include "crypto/libcrypto.h"

#include <openssl/rand.h>

namespace Crypto {

namespace {

KeyPointer secretKey(const QByteArray &seed)
{
    if (seed.size() != ed25519KeySize)
        return { nullptr, EVP_PKEY_free };
    return { EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed),
                                          std::size_t(seed.size())),
             EVP_PKEY_free };
}

} // namespace

QByteArray ed25519Sign(const QByteArray &seed, const QByteArray &message)
{
    const KeyPointer key = secretKey(seed);
    const DigestContextPointer context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(ed25519SignatureSize, '\0');
    std::size_t size = std::size_t(signature.size());
    if (!key || !context
        || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                          bytes(message), std::size_t(message.size()))
                != 1
        || size != std::size_t(ed25519SignatureSize))
        return {};
    return signature;
}

QByteArray ed25519PublicKey(const QByteArray &seed)
{
    const KeyPointer key = secretKey(seed);
    QByteArray publicKey(ed25519KeySize, '\0');
    std::size_t size = std::size_t(publicKey.size());
    if (!key
        || EVP_PKEY_get_raw_public_key(key.get(),
                                       reinterpret_cast<unsigned char *>(publicKey.data()), &size)
                != 1
        || size != std::size_t(ed25519KeySize))
        return {};
    return publicKey;
}

QByteArray randomBytes(int count)
{
    QByteArray data(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(data.data()), count) != 1)
        return {};
    return data;
}

} // namespace Crypto
