#include "crypto/primitives.h"

#include "platform/lifetimebound.h"

#include <QIODevice>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Crypto {

namespace {

constexpr int ed25519KeySize = 32;
constexpr int ed25519SignatureSize = 64;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContextPointer = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char *bytes(const QByteArray &data QUARV_LIFETIMEBOUND)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// A seed of any other length than 32 bytes gives a null pointer, which ed25519Sign() and
// ed25519PublicKey() turn into an empty result.
KeyPointer secretKey(const QByteArray &seed)
{
    if (seed.size() != ed25519KeySize)
        return { nullptr, EVP_PKEY_free };
    return { EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed),
                                          std::size_t(seed.size())),
             EVP_PKEY_free };
}

} // namespace

struct Sha512::Context
{
    DigestContextPointer context { EVP_MD_CTX_new(), EVP_MD_CTX_free };
};

Sha512::Sha512()
    : d(std::make_unique<Context>())
{
    reset();
}

// Defined here because the unique pointer can delete Context only where that type is complete.
Sha512::~Sha512() = default;

// Starts the same context afresh, dropping whatever was added before.
void Sha512::reset()
{
    EVP_DigestInit_ex(d->context.get(), EVP_sha512(), nullptr);
}

void Sha512::addData(const QByteArray &data)
{
    EVP_DigestUpdate(d->context.get(), data.constData(), std::size_t(data.size()));
}

// Pieces read before a failure stay in the digest, so call reset() before using the object again.
// A file of 150,000 bytes, for example, goes in as reads of up to 65,536 bytes, the last one
// shorter.
bool Sha512::addData(QIODevice *device)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = device->read(buffer, sizeof buffer);
        if (read < 0)
            return false;
        // Nothing read is the end only if the device agrees; a device that merely has no data yet
        // gives false.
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
    // The buffer has room for OpenSSL's largest digest and is cut to the size actually written.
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

QByteArray ed25519Sign(const QByteArray &seed, const QByteArray &message)
{
    const KeyPointer key = secretKey(seed);
    const DigestContextPointer context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(ed25519SignatureSize, '\0');
    // Goes in as the room in the buffer and comes out as the length written, which must again be
    // 64.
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

// A count of 0 also gives an empty array, which looks the same as a failure.
QByteArray randomBytes(int count)
{
    QByteArray data(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(data.data()), count) != 1)
        return {};
    return data;
}

} // namespace Crypto
