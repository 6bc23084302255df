// The stored-credential cipher's decoder, fed the envelope the client's
// settings hold (as bytes and as the Base64 text they are stored as).
// Promises: no crash and bounded memory whatever the envelope claims; a
// password it deciphers is the one that the client's encoder enciphered, so
// enciphering it again (with any integrity flags, compressed or not) and
// deciphering gives it back; the stored text of such an envelope reads as
// that password (when it is text), and any other text as itself.
#include "tests/fuzz/fuzzsupport.h"

#include "core/storedtextcipher.h"
#include "settings/settings.h"
#include "tests/support/storedpassword.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray envelope = fuzzBytes(data, size);
    const quint64 key = Settings::storedPasswordKey();
    StoredTextCipher cipher(key);
    const QByteArray plain = cipher.decryptToBytes(envelope);
    FUZZ_CHECK(plain.isEmpty() || cipher.lastError() == StoredTextCipher::NoError);

    // The password is read as UTF-8 text, which ends at a NUL byte.
    const QString stored = StoredPassword::stored(envelope);
    const QString text = QString::fromUtf8(plain);
    FUZZ_CHECK(readStoredPassword(stored) == (text.isEmpty() ? stored : text));
    if (plain.isEmpty())
        return 0;

    // Compressed once for all flags: each compression sets up zlib's
    // quarter-megabyte state, which costs more than the rest together.
    using namespace StoredPassword;
    const QByteArray compressed = qCompress(plain);
    for (const int flags : { 0, int(Compressed), int(Checksum), int(Digest),
                             Compressed | Checksum, Compressed | Digest }) {
        StoredTextCipher again(key);
        const QByteArray payload = (flags & Compressed) ? compressed : plain;
        FUZZ_CHECK(again.decryptToBytes(StoredPassword::envelope(key, flags, payload)) == plain);
        FUZZ_CHECK(again.lastError() == StoredTextCipher::NoError);
    }
    return 0;
}
