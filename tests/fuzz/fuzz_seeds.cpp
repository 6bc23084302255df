// Writes the fuzz targets' seed corpus (binary formats) with the writers that
// the program and its tests use: ZIP archives with ZipWriter, the client's
// stored passwords with its encoder, registry files as the simulated
// registry exports them, and a resume record as a broken download leaves
// it. Usage: fuzz_seeds CORPUS_FOLDER
#include "archive/zipwriter.h"
#include "delta/deltawriter.h"
#include "platform/sim/registryfile.h"
#include "settings/settings.h"
#include "tests/fuzz/deltafixture.h"
#include "tests/fuzz/serveranswer.h"
#include "tests/support/storedpassword.h"
#include "transfer/partialdownload.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// main() sets this before it calls a writer, since save() builds the path of every seed from it.
QString corpus;

// Writes one seed to corpus/target/name and makes the target's folder first. A seed that cannot be
// written is named on standard error, and the run goes on with the next one. An existing file of
// that name is replaced, so a second run into the same folder renews the seeds.
void save(const QString &target, const QString &name, const QByteArray &data)
{
    QDir().mkpath(corpus + QLatin1Char('/') + target);
    QFile file(corpus + QLatin1Char('/') + target + QLatin1Char('/') + name);
    // Comparing with the full size also catches a write that stored only part of the data.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// A file that cannot be opened reads as empty, just like a file without content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archive made by fill, for the reader and for extraction.
void saveArchive(const QString &name, const std::function<void(ZipWriter &)> &fill)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("seed.zip"));
    {
        // The block ends the writer's life before the archive is read back, so that save() gets
        // the finished file.
        ZipWriter writer(path);
        fill(writer);
        writer.close();
    }
    // Reading and extraction start from the same bytes, so each archive is stored under both
    // targets.
    for (const QString &target : { QStringLiteral("fuzz_zipreader"), QStringLiteral("fuzz_extract") })
        save(target, name, readAll(path));
}

// Adds an entry with its name and Unix mode exactly as given, which addFile() and addSymLink()
// leave no room for. The mode goes into the upper 16 bits of the attributes: 0100644 is 0x81A4 and
// becomes 0x81A40000, a regular file; 0120777 becomes 0xA1FF0000, a link whose data is its target.
void addRaw(ZipWriter &writer, const QByteArray &name, quint32 mode, const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    writer.addEntry(name, ZipWriter::Unix, mode << 16, &buffer, ZipWriter::Stored);
}

void writeArchives()
{
    saveArchive(QStringLiteral("package.zip"), [](ZipWriter &writer) {
        writer.addFolder(QStringLiteral("bin"));
        writer.addFile(QStringLiteral("bin/quarv.exe"), QByteArray(300, 'x'));
        writer.addFile(QStringLiteral("readme.txt"), QByteArray("Quarv\n"),
                       ZipWriter::DefaultFilePermissions, ZipWriter::Stored);
        writer.addFile(QStringLiteral("lib/core.dll"), QByteArray("core"));
        writer.addSymLink(QStringLiteral("bin/core.dll"), QStringLiteral("../lib/core.dll"));
        writer.addSymLink(QStringLiteral("current"), QStringLiteral("bin"));
    });
    saveArchive(QStringLiteral("empty.zip"), [](ZipWriter &) { });
    saveArchive(QStringLiteral("hostile.zip"), [](ZipWriter &writer) {
        addRaw(writer, "../escape.txt", 0100644, "out");
        addRaw(writer, "C:\\Windows\\escape.txt", 0100644, "out");
        // The order matters: the link "up" comes before the entry below it, so an extraction in
        // archive order meets the link first and then a path that leads through it.
        addRaw(writer, "up", 0120777, "../../outside");
        addRaw(writer, "up/through.txt", 0100644, "through a link");
    });
    saveArchive(QStringLiteral("msdos.zip"), [](ZipWriter &writer) {
        QBuffer data;
        data.setData("read-only");
        data.open(QIODevice::ReadOnly);
        // An MS-DOS entry has no Unix mode; its attribute bit 0x01 means read-only, and its name
        // is separated by a backslash.
        writer.addEntry("docs\\notes.txt", ZipWriter::MsDos, 0x01, &data, ZipWriter::Deflated);
    });
}

void writeStoredPasswords()
{
    using namespace StoredPassword;
    const quint64 key = Settings::storedPasswordKey();
    // No flag, each flag alone and one pair, so that different paths through the decoder have a
    // seed. The number of the flags is part of the file name and keeps the seeds apart.
    for (const int flags : { 0, int(Compressed), int(Checksum), int(Digest), Compressed | Checksum })
        save(QStringLiteral("fuzz_cipher"), QStringLiteral("flags-%1").arg(flags),
             encipher(key, "s3cret passw\xc3\xb6rd", flags));
}

void writeRegistryFiles()
{
    using namespace platform::sim;
    RegistryTree tree;
    RegistryKey &key = tree.create({ QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software"),
                                     QStringLiteral("Quarv Usenet"), QStringLiteral("Quarv") });
    // The second member is the registry's type number: 1 is a string, 3 binary, 4 a 32-bit number
    // and 7 a list of strings. Strings are UTF-16 in little-endian order with a final zero, so
    // "user" takes 10 bytes. The length must be given, since the data would otherwise end at its
    // first zero byte.
    key.setValue({ QStringLiteral("Connector/Username"), 1, QByteArray("u\0s\0e\0r\0\0\0", 10) });
    // The value without a name is the key's default value. Its text is a backslash and a quote,
    // the two characters that a .reg file has to escape.
    key.setValue({ QString(), 1, QByteArray("\\\0\"\0\0\0", 6) });
    key.setValue({ QStringLiteral("Count"), 4, QByteArray("\x2a\0\0\0", 4) });
    key.setValue({ QStringLiteral("Blob"), 3, QByteArray(100, '\x7f') });
    // The strings "a" and "b", each with its own zero, then the empty string that ends the list: 4
    // + 4 + 2 bytes.
    key.setValue({ QStringLiteral("Paths"), 7, QByteArray("a\0\0\0b\0\0\0\0\0", 10) });
    // A second root, and a key that has no values of its own.
    tree.create({ QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("SOFTWARE"),
                  QStringLiteral("WOW6432Node"), QStringLiteral("Microsoft") });
    save(QStringLiteral("fuzz_regfile"), QStringLiteral("export.reg"), regFileBytes(tree));
}

// What a download that broke off leaves in the temporary folder, and the
// answers that resume it.
void writeResumeRecords()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("quarv-1.0.0.zip"));
    const QByteArray sha512 = QCryptographicHash::hash("quarv", QCryptographicHash::Sha512);
    {
        PartialDownload download(path, QStringLiteral("https://127.0.0.1:8443/setup/quarv-1.0.0.zip"),
                                 sha512);
        const ServerAnswer answer(200, { { "ETag", "\"1f-17e\"" } });
        if (!download.open() || download.accept(&answer) != PartialDownload::Answer::FromStart
            || !download.write(QByteArray(12, 'q')) || download.suspend() != 12) {
            std::fprintf(stderr, "cannot keep a partial download: %s\n",
                         qPrintable(download.errorString()));
            return;
        }
    }
    const QByteArray record = readAll(path + QStringLiteral(".part.resume"));
    const QByteArray partial = readAll(path + QStringLiteral(".part"));
    const auto seed = [&](const QByteArray &status, const QByteArray &range, const QByteArray &etag) {
        return record + "\n--\n" + partial + "\n--\n" + status + "\n--\n" + range + "\n--\n" + etag
                + "\n--\nWed, 21 Oct 2026 07:28:00 GMT\n--\nrest of the file";
    };
    save(QStringLiteral("fuzz_resume"), QStringLiteral("rest"), seed("206", "bytes 12-27/28", "\"1f-17e\""));
    save(QStringLiteral("fuzz_resume"), QStringLiteral("whole"), seed("200", "", "\"20-180\""));
    save(QStringLiteral("fuzz_resume"), QStringLiteral("refused"), seed("416", "bytes */12", ""));
}

} // namespace

// Deltas from fuzz_delta's base to its new release, as quarv-publish
// writes them, and one that makes the base again.
void writeDeltas()
{
    QTemporaryDir folder;
    const auto package = [&folder](const QString &name, const QMap<QString, QByteArray> &files) {
        ZipWriter writer(folder.filePath(name));
        writer.addFolder(QStringLiteral("docs"));
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            writer.addFile(file.key(), file.value());
        writer.addSymLink(QStringLiteral("docs/program"), QStringLiteral("../Quarv.exe"));
        writer.close();
        return folder.filePath(name);
    };
    const QString base = package(QStringLiteral("base.zip"), fuzzDeltaBaseFiles());
    const QString next = package(QStringLiteral("new.zip"), fuzzDeltaNewFiles());
    const QString delta = folder.filePath(QStringLiteral("delta.zip"));
    QString reason;
    if (!Delta::writeDelta(base, QStringLiteral("1.0.0"), next, QStringLiteral("1.1.0"), delta,
                           &reason, nullptr, 3))
        std::fprintf(stderr, "cannot write a delta: %s\n", qPrintable(reason));
    save(QStringLiteral("fuzz_delta"), QStringLiteral("update.zip"), readAll(delta));
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    corpus = QFile::decodeName(argv[1]);
    writeArchives();
    writeStoredPasswords();
    writeRegistryFiles();
    writeResumeRecords();
    writeDeltas();
    return 0;
}
