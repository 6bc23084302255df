#include "archive/extractarchive.h"
#include "archive/zipstreamreader.h"
#include "archive/zipwriter.h"
#include "tests/archive/streamfeed.h"
#include "tests/support/archiveparts.h"
#include "tests/support/filecontent.h"
#include "tests/support/peakmemory.h"
#include "tests/support/zerodevice.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// Every path below folder with its kind, permissions and content or target.
QStringList describeTree(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(folder).relativeFilePath(info.filePath())
                + QStringLiteral(" %1 ").arg(int(info.permissions() & QFile::Permissions(0x0777)),
                                             0, 16);
        if (info.isSymLink()) {
            line += QStringLiteral("link ") + QDir(folder).relativeFilePath(info.symLinkTarget());
        } else if (info.isDir()) {
            line += QStringLiteral("folder");
        } else {
            QFile file(info.filePath());
            line += file.open(QIODevice::ReadOnly) ? QString::fromLatin1(
                            file.readAll().toHex().left(64) + ' ' + QByteArray::number(info.size()))
                                                   : QStringLiteral("unreadable");
        }
        lines.append(line);
    }
    lines.sort();
    return lines;
}

QByteArray pseudoRandom(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

QByteArray text(int lines)
{
    QByteArray data;
    for (int i = 0; i < lines; ++i)
        data += "line " + QByteArray::number(i) + '\n';
    return data;
}

// The archives of the comparison, written by ZipWriter: what an ordinary
// package holds and what the extraction's checks care about.
enum class Archive {
    Ordinary,
    LinksAndFoldersThroughThem,
    LargeEntries,
    UnixNames,
    NamedLikeTheUnpackingFolder,
    Empty,
    OnlyFolders,
};

bool writeArchive(const QString &path, Archive kind)
{
    ZipWriter writer(path);
    const QFile::Permissions readOnly(QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup);
    const QFile::Permissions program(0x7755);
    bool ok = true;
    switch (kind) {
    case Archive::Ordinary:
        ok = writer.addFolder(QStringLiteral("bin"))
                && writer.addFile(QStringLiteral("bin/quarv.exe"), pseudoRandom(70000, 1), program,
                                  ZipWriter::Stored)
                && writer.addFile(QStringLiteral("readme.txt"), text(3000))
                && writer.addFile(QStringLiteral("empty.txt"), QByteArray())
                && writer.addFile(QStringLiteral("empty-stored.txt"), QByteArray(),
                                  ZipWriter::DefaultFilePermissions, ZipWriter::Stored)
                && writer.addFile(QStringLiteral("notes/read-only.txt"), QByteArray("notes"),
                                  readOnly);
        break;
    case Archive::LinksAndFoldersThroughThem:
        ok = writer.addFolder(QStringLiteral("lib/real"))
                && writer.addSymLink(QStringLiteral("current"), QStringLiteral("lib/real"))
                && writer.addFile(QStringLiteral("current/inside.txt"),
                                  QByteArray("through the link"))
                && writer.addSymLink(QStringLiteral("lib/alias"),
                                     QStringLiteral("../current/inside.txt"))
                && writer.addSymLink(QStringLiteral("again"), QStringLiteral("current"))
                && writer.addFile(QStringLiteral("again/deeper/x.txt"), text(10));
        break;
    case Archive::LargeEntries:
        ok = writer.addFile(QStringLiteral("random.bin"), pseudoRandom(3 << 20, 2))
                && writer.addFile(QStringLiteral("text.txt"), text(200000))
                && writer.addFile(QStringLiteral("stored.bin"), pseudoRandom(1 << 20, 3),
                                  ZipWriter::DefaultFilePermissions, ZipWriter::Stored);
        break;
    case Archive::UnixNames:
        ok = writer.addFile(QStringLiteral("Übung/Straße.txt"), QByteArray("x"));
        if (ok) {
            QBuffer data;
            data.setData("made on a Mac");
            data.open(QIODevice::ReadOnly);
            ok = writer.addEntry(QStringLiteral("Größe.txt").toUtf8(), ZipWriter::Unix,
                                 0100644u << 16, &data, ZipWriter::Deflated);
        }
        break;
    case Archive::NamedLikeTheUnpackingFolder:
        ok = writer.addFile(QStringLiteral(".unpacking/0"), QByteArray("mine"))
                && writer.addFile(QStringLiteral(".UNPACKING-1"), QByteArray("mine too"))
                && writer.addFile(QStringLiteral("last.txt"), QByteArray("last"));
        break;
    case Archive::Empty:
        break;
    case Archive::OnlyFolders:
        ok = writer.addFolder(QStringLiteral("a/b")) && writer.addFolder(QStringLiteral("c"));
        break;
    }
    return ok && writer.close();
}

// Counts the data it is given.
class CountingSink : public ZipStreamSink
{
public:
    bool beginEntry(int, const QByteArray &, quint16, const QByteArray &) override { return true; }
    bool writeEntryData(const char *, qint64 size) override
    {
        count += size;
        return true;
    }
    bool endEntry() override { return true; }
    QString errorString() const override { return {}; }

    qint64 count = 0;
};

} // namespace

Q_DECLARE_METATYPE(Archive)

class tst_StreamExtraction : public QObject
{
    Q_OBJECT

private slots:
    void sameAsFromTheFile_data();
    void sameAsFromTheFile();
    void refusesDisagreement_data();
    void refusesDisagreement();
    void largeEntryInBoundedMemory();
    void unfollowableLeftToTheFile_data();
    void unfollowableLeftToTheFile();
    void inflationLeftToTheFile();
    void writtenInPlaceWhileStreaming_data();
    void writtenInPlaceWhileStreaming();
};

void tst_StreamExtraction::sameAsFromTheFile_data()
{
    QTest::addColumn<Archive>("archive");
    QTest::addColumn<int>("descriptors"); // 0 none, 1 with signature, 2 without, 3 ZIP64

    const struct
    {
        const char *name;
        Archive archive;
    } archives[] = {
        { "ordinary", Archive::Ordinary },
        { "links and folders through them", Archive::LinksAndFoldersThroughThem },
        { "large entries", Archive::LargeEntries },
        { "unix names", Archive::UnixNames },
        { "named like the unpacking folder", Archive::NamedLikeTheUnpackingFolder },
        { "empty", Archive::Empty },
        { "only folders", Archive::OnlyFolders },
    };
    for (const auto &archive : archives) {
        QTest::newRow(archive.name) << archive.archive << 0;
        for (int descriptors = 1; descriptors <= 3; ++descriptors)
            QTest::addRow("%s, deflated data with descriptors %d", archive.name, descriptors)
                    << archive.archive << descriptors;
    }
}

// Fed in pieces of any size, an archive ends as the file reader leaves it:
// the same tree, the same files in the same order with the same digests,
// and nothing else (the unpacked entries' folder is gone).
void tst_StreamExtraction::sameAsFromTheFile()
{
    QFETCH(Archive, archive);
    QFETCH(int, descriptors);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(writeArchive(path, archive));
    if (descriptors > 0) {
        ArchiveParts parts;
        QVERIFY(ArchiveParts::read(path, &parts));
        for (int i = 0; i < parts.locals.size(); ++i) {
            if (get16(parts.centrals.at(i).header, 10) == 8) // deflated
                parts.addDataDescriptor(i, descriptors == 1, descriptors == 3);
        }
        QVERIFY(parts.write(path));
    }
    const QString fromFile = dir.filePath(QStringLiteral("file/dest"));
    QString error;
    QList<ExtractedFile> expectedFiles;
    QStringList expectedProgress;
    const auto progressInto = [](QStringList *calls) {
        return [calls](const ZipEntryInfo &entry, int index, int total) {
            calls->append(QStringLiteral("%1 %2/%3").arg(entry.filePath).arg(index).arg(total));
        };
    };
    {
        LockedFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(extractArchive(&file, fromFile, progressInto(&expectedProgress), &error,
                                &expectedFiles),
                 qPrintable(error));
    }
    const QStringList expected = describeTree(fromFile);
    for (quint32 seed = 1; seed <= 4; ++seed) {
        const QString streamed = dir.filePath(QStringLiteral("stream%1/dest").arg(seed));
        QList<ExtractedFile> files;
        QStringList progress;
        QVERIFY2(extractStreamed(path, streamed, seed, &error, &files, progressInto(&progress)),
                 qPrintable(error));
        QCOMPARE(describeTree(streamed), expected);
        QCOMPARE(progress, expectedProgress);
        QCOMPARE(files.size(), expectedFiles.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(files.at(i).path, expectedFiles.at(i).path);
            QCOMPARE(files.at(i).size, expectedFiles.at(i).size);
            QCOMPARE(files.at(i).sha512, expectedFiles.at(i).sha512);
        }
    }
}

void tst_StreamExtraction::refusesDisagreement_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("fileReaderAccepts");

    int change = 0;
    const auto row = [&](const char *name, const char *reason, bool fileReaderAccepts) {
        QTest::newRow(name) << change++ << QString::fromLatin1(reason) << fileReaderAccepts;
    };
    row("a name", "names the entry", true);
    row("a size", "describes the entry's data otherwise", false);
    row("a CRC-32", "describes the entry's data otherwise", false);
    row("an entry missing from the directory", "not in the archive's directory", true);
    row("an entry the archive lacks", "not in the archive where it says", true);
    row("the order", "another place", true);
    row("an entry twice", "another place", true);
    row("bytes between entries", "not in the archive where it says", true);
    row("bytes before the directory", "between the archive's last entry and its directory", true);
    row("a descriptor's CRC-32", "CRC-32 mismatch", true);
    row("a descriptor's size", "sizes after the data", true);
    row("an entry's data cut short", "two.txt: ", false);
}

// A directory that disagrees with the entries as they came (or entries that
// disagree with their descriptors) stops the stream and leaves no entry in
// the destination, whatever the file reader, which reads only the
// directory, would make of it.
void tst_StreamExtraction::refusesDisagreement()
{
    QFETCH(int, change);
    QFETCH(QString, reason);
    QFETCH(bool, fileReaderAccepts);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    {
        ZipWriter writer(path);
        QVERIFY(writer.addFile(QStringLiteral("one.txt"), text(100)));
        QVERIFY(writer.addFile(QStringLiteral("two.txt"), text(200)));
        QVERIFY(writer.addFile(QStringLiteral("three.txt"), text(300),
                               ZipWriter::DefaultFilePermissions, ZipWriter::Stored));
        QVERIFY(writer.close());
    }
    ArchiveParts parts;
    QVERIFY(ArchiveParts::read(path, &parts));
    QByteArray &two = parts.centrals[1].header;
    switch (change) {
    case 0:
        two[46] = 'T';
        break;
    case 1:
        set32(two, 24, get32(two, 24) + 1);
        break;
    case 2:
        set32(two, 16, get32(two, 16) ^ 1);
        break;
    case 3:
        parts.centrals.removeAt(2);
        break;
    case 4:
        parts.centrals.append({ parts.centrals.at(0).header, 3 });
        break;
    case 5:
        std::swap(parts.centrals[0].local, parts.centrals[1].local);
        std::swap(parts.centrals[0].header, parts.centrals[1].header);
        break;
    case 6:
        parts.centrals.insert(2, parts.centrals.at(1));
        break;
    case 7:
        parts.locals[0] += "junk";
        break;
    case 8:
        parts.locals[2] += "junk";
        break;
    case 9:
    case 10:
        parts.addDataDescriptor(1, true, false);
        set32(parts.locals[1], parts.locals.at(1).size() - (change == 9 ? 12 : 4), 12345);
        break;
    case 11:
        parts.locals[1].chop(10);
        break;
    }
    QVERIFY(parts.write(path));

    const QString dest = dir.filePath(QStringLiteral("stream/dest"));
    QString error;
    QVERIFY(!extractStreamed(path, dest, 7, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(describeTree(dest), QStringList());
    const QString fromFile = dir.filePath(QStringLiteral("file/dest"));
    QCOMPARE(extractArchive(path, fromFile, {}, &error), fileReaderAccepts);
}

// An entry of 256 MiB, deflated to a small archive, streams through the
// reader's buffers alone.
void tst_StreamExtraction::largeEntryInBoundedMemory()
{
    constexpr qint64 size = 256ll << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.zip"));
    {
        ZipWriter writer(path);
        ZeroDevice zeros(size);
        QVERIFY(writer.addFile(QStringLiteral("large.bin"), &zeros));
        QVERIFY(writer.close());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(resetPeakResidentBytes());
    const qint64 peakBefore = peakResidentBytes();
    QVERIFY(peakBefore > 0);
    CountingSink sink;
    ZipStreamReader reader(&sink);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(64 * 1024);
        QVERIFY2(reader.feed(piece.constData(), piece.size()), qPrintable(reader.errorString()));
    }
    QVERIFY(reader.reachedEnd());
    QCOMPARE(sink.count, size);
    QCOMPARE(reader.entries().size(), 1);
    QCOMPARE(qint64(reader.entries().constFirst().record.uncompressedSize), size);
    QVERIFY(peakResidentBytes() - peakBefore < (4 << 20));
}

void tst_StreamExtraction::unfollowableLeftToTheFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("data before the archive") << 0;
    QTest::newRow("stored data with a descriptor") << 1;
}

// An archive whose entries only its directory can find is no verdict of the
// stream's: it says so, and the file reader unpacks it.
void tst_StreamExtraction::unfollowableLeftToTheFile()
{
    QFETCH(int, kind);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    {
        ZipWriter writer(path);
        QVERIFY(writer.addFile(QStringLiteral("one.txt"), text(100)));
        QVERIFY(writer.addFile(QStringLiteral("two.bin"), pseudoRandom(1000, 4),
                               ZipWriter::DefaultFilePermissions, ZipWriter::Stored));
        QVERIFY(writer.close());
    }
    QByteArray bytes;
    if (kind == 0) {
        bytes = QByteArray("MZ").leftJustified(4096, '\0') + fileContent(path);
    } else {
        ArchiveParts parts;
        QVERIFY(ArchiveParts::read(path, &parts));
        parts.addDataDescriptor(1, true, false);
        QVERIFY(parts.write(path));
        bytes = fileContent(path);
    }
    QVERIFY(writeFileContent(path, bytes));

    StreamExtraction extraction(dir.filePath(QStringLiteral("stream")));
    static_cast<void>(extraction.feed(bytes.constData(), bytes.size()));
    LockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!extraction.finish(&file, {}));
    QVERIFY(extraction.needsTheFile());
    QString error;
    QVERIFY2(extractArchive(path, dir.filePath(QStringLiteral("file")), {}, &error),
             qPrintable(error));
}

// An archive that inflates far beyond the bytes that came stops the stream
// before it fills the disk with what is not checked yet, and is left to the
// file.
void tst_StreamExtraction::inflationLeftToTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zeros.zip"));
    {
        ZipWriter writer(path);
        ZeroDevice zeros(256ll << 20);
        QVERIFY(writer.addFile(QStringLiteral("zeros.bin"), &zeros));
        QVERIFY(writer.close());
    }
    const QByteArray bytes = fileContent(path);
    QVERIFY(bytes.size() < (1 << 20));
    const QString destination = dir.filePath(QStringLiteral("stream"));
    StreamExtraction extraction(destination);
    QVERIFY(!extraction.feed(bytes.constData(), bytes.size()));
    QVERIFY2(extraction.errorString().contains(QLatin1String("100 times")),
             qPrintable(extraction.errorString()));
    QVERIFY(extraction.needsTheFile());
    const QFileInfo unpacked(destination + QStringLiteral("/.unpacking/0"));
    QVERIFY(unpacked.size() <= (65ll << 20));
}

void tst_StreamExtraction::writtenInPlaceWhileStreaming_data()
{
    QTest::addColumn<bool>("directoryRenames");
    QTest::newRow("the directory reads the names alike") << false;
    QTest::newRow("the directory's Unicode path renames an entry") << true;
}

// Files whose names every reading makes alike are written at their places
// as they stream, so that no rename is left for them. Where the directory
// then reads one otherwise (Info-ZIP's Unicode path field in the directory
// alone), it goes where the directory says, as the file reader puts it,
// and nothing stays at the place its header suggested.
void tst_StreamExtraction::writtenInPlaceWhileStreaming()
{
    QFETCH(bool, directoryRenames);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    {
        ZipWriter writer(path);
        QVERIFY(writer.addFile(QStringLiteral("plain/a.txt"), text(100)));
        QVERIFY(writer.addFile(QStringLiteral("b.txt"), text(200)));
        QVERIFY(writer.close());
    }
    if (directoryRenames) {
        ArchiveParts parts;
        QVERIFY(ArchiveParts::read(path, &parts));
        QByteArray &central = parts.centrals[0].header;
        const QByteArray rawName = central.mid(46, get16(central, 28));
        const QByteArray renamed = "renamed/a.txt";
        QByteArray field = QByteArray::fromHex("7570") + le32(0).left(2) + '\x01'
                + le32(quint32(crc32(0, reinterpret_cast<const Bytef *>(rawName.constData()),
                                     uInt(rawName.size()))))
                + renamed;
        set16(field, 2, quint16(field.size() - 4));
        central.insert(46 + rawName.size() + get16(central, 30), field);
        set16(central, 30, quint16(get16(central, 30) + field.size()));
        QVERIFY(parts.write(path));
    }
    const QByteArray bytes = fileContent(path);
    const QString dest = dir.filePath(QStringLiteral("stream/dest"));
    StreamExtraction extraction(dest);
    QVERIFY(extraction.feed(bytes.constData(), bytes.size()));
    QCOMPARE(fileContent(dest + QStringLiteral("/plain/a.txt")), text(100));
    QCOMPARE(fileContent(dest + QStringLiteral("/b.txt")), text(200));
    QVERIFY(QDir(dest + QStringLiteral("/.unpacking")).isEmpty());

    QVERIFY(extraction.keptDirectory());
    QVERIFY2(extraction.finish(nullptr, {}), qPrintable(extraction.errorString()));
    const QString fromFile = dir.filePath(QStringLiteral("file/dest"));
    QString error;
    QVERIFY2(extractArchive(path, fromFile, {}, &error), qPrintable(error));
    QCOMPARE(describeTree(dest), describeTree(fromFile));
    QCOMPARE(QFileInfo::exists(dest + QStringLiteral("/renamed/a.txt")), directoryRenames);
}

QTEST_GUILESS_MAIN(tst_StreamExtraction)
#include "tst_streamextraction.moc"
