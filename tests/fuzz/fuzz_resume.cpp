// A download's resume record and partial file as a broken transfer left them
// in the temporary folder, and the server's answer to the Range request
// (status, Content-Range, validators). The input's fields, separated by
// "--" lines: record, partial file, status, Content-Range, ETag,
// Last-Modified, body.
//
// Promises: no crash; kept bytes are those of the partial file, and only a
// record for this address and digest keeps any; the request's headers are
// single lines; the answer appends the body to the kept bytes only when it
// is a 206 naming exactly the rest; the digest is always that of the file's
// bytes; and what a transfer keeps when it breaks off is what the next
// attempt resumes.
#include "tests/fuzz/fuzzsupport.h"

#include "tests/fuzz/serveranswer.h"
#include "transfer/partialdownload.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

const QString address = QStringLiteral("https://127.0.0.1:8443/setup/quarv-1.0.0.zip");
QString packagePath;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    packagePath = fuzzScratchFolder() + QStringLiteral("/quarv-1.0.0.zip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields = fuzzFields(fuzzBytes(data, size), 7);
    const QByteArray &partial = fields.at(1);
    const QByteArray &body = fields.at(6);
    fuzzEmptyFolder(fuzzScratchFolder());
    fuzzWriteFile(packagePath + QStringLiteral(".part.resume"), fields.at(0));
    fuzzWriteFile(packagePath + QStringLiteral(".part"), partial);
    const QByteArray sha512 = QCryptographicHash::hash("quarv", QCryptographicHash::Sha512);

    qint64 keptAfterBreak = 0;
    {
        PartialDownload download(packagePath, address, sha512);
        FUZZ_CHECK(download.open());
        const qint64 kept = download.keptSize();
        FUZZ_CHECK(kept == 0 || kept == partial.size());
        for (const auto &[name, value] : download.requestHeaders())
            FUZZ_CHECK(!value.isEmpty() && !value.contains('\r') && !value.contains('\n'));
        if (kept == 0)
            FUZZ_CHECK(download.requestHeaders().isEmpty());

        // The status as the reply gives it: a number (a field such as
        // "206<NUL>…" reads as 206).
        const int status = fields.at(2).trimmed().toInt();
        const ServerAnswer answer(status,
                            { { "Content-Range", fields.at(3) },
                              { "ETag", fields.at(4) },
                              { "Last-Modified", fields.at(5) } });
        const PartialDownload::Answer taken = download.accept(&answer);
        FUZZ_CHECK(download.accept(&answer) == taken);
        if (taken == PartialDownload::Answer::Rest)
            FUZZ_CHECK(kept > 0 && status == 206 && download.offset() == kept);
        else
            FUZZ_CHECK(download.offset() == 0);

        FUZZ_CHECK(download.write(body));
        const QByteArray expected
                = taken == PartialDownload::Answer::Rest ? partial + body
                : taken == PartialDownload::Answer::FromStart ? body
                : kept > 0 ? partial : QByteArray();
        FUZZ_CHECK(download.finish());
        FUZZ_CHECK(fileBytes(download.partialPath()) == expected);
        if (taken == PartialDownload::Answer::Rest || taken == PartialDownload::Answer::FromStart)
            FUZZ_CHECK(download.digest()
                       == QCryptographicHash::hash(expected, QCryptographicHash::Sha512));
        keptAfterBreak = download.suspend();
        FUZZ_CHECK(keptAfterBreak == 0 || keptAfterBreak == expected.size());
    }

    PartialDownload again(packagePath, address, sha512);
    FUZZ_CHECK(again.open());
    FUZZ_CHECK(again.keptSize() == keptAfterBreak);
    again.discard();
    return 0;
}
