#pragma once

#include "platform/lifetimebound.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

// What the files that call OpenSSL's libcrypto share: owning pointers to its
// objects, and a byte array as it reads one.
namespace Crypto {

constexpr int ed25519KeySize = 32;
constexpr int ed25519SignatureSize = 64;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContextPointer = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

inline const unsigned char *bytes(const QByteArray &data QUARV_LIFETIMEBOUND)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace Crypto
