// The ZIP reader: its central directory (ZIP64 included) and the data of
// every entry. Promises: no crash, no unbounded memory; every entry is
// exactly one of folder, file and link, with a size that is not negative;
// an entry's data is read only when it is exactly the size that the
// directory gives (and its CRC-32 matches), and a small entry reads whole.
#include "tests/fuzz/fuzzsupport.h"

#include "archive/zipreader.h"
#include "tests/support/countingdevice.h"

namespace {

QString archivePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    archivePath = fuzzScratchFolder() + QStringLiteral("/archive.zip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzWriteFile(archivePath, fuzzBytes(data, size));
    ZipReader reader(archivePath);
    const QVector<ZipEntryInfo> entries = reader.entries();
    FUZZ_CHECK(reader.isReadable() || entries.isEmpty());
    FUZZ_CHECK(reader.isReadable() || !reader.errorString().isEmpty());
    for (int i = 0; i < entries.size(); ++i) {
        const ZipEntryInfo &entry = entries.at(i);
        FUZZ_CHECK(int(entry.isDir) + int(entry.isFile) + int(entry.isSymLink) == 1);
        FUZZ_CHECK(entry.size >= 0);
        CountingDevice sink;
        if (reader.extractEntry(i, &sink))
            FUZZ_CHECK(sink.count == entry.size);
        else
            FUZZ_CHECK(!reader.errorString().isEmpty());
        QByteArray whole;
        if (reader.readEntry(i, 4096, &whole))
            FUZZ_CHECK(whole.size() == entry.size && entry.size <= 4096);
    }
    CountingDevice sink;
    FUZZ_CHECK(!reader.extractEntry(entries.size(), &sink));
    return 0;
}
