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
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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
    void realZippers_data();
    void realZippers();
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
    QTest::addColumn<QString>("fileReason");

    int change = 0;
    const auto row = [&](const char *name, const char *reason, const char *fileReason) {
        QTest::newRow(name) << change++ << QString::fromLatin1(reason)
                            << QString::fromLatin1(fileReason);
    };
    const char *const describesOtherwise = "two.txt: the entry's header describes its data otherwise";
    const char *const notWhereItEnds = ": the entry does not begin where the one before it ends";
    const char *const beforeTheDirectory = "between the archive's last entry and its directory";
    row("a name", "names the entry", "Two.txt: the entry's header names it otherwise");
    row("a size", "describes the entry's data otherwise", describesOtherwise);
    row("a CRC-32", "describes the entry's data otherwise", describesOtherwise);
    row("an entry missing from the directory", "not in the archive's directory",
        beforeTheDirectory);
    row("an entry the archive lacks", "not in the archive where it says", notWhereItEnds);
    row("the order", "another place", "does not begin with the entry that its directory lists");
    row("an entry twice", "another place", notWhereItEnds);
    row("bytes between entries", "not in the archive where it says", notWhereItEnds);
    row("bytes before the directory", beforeTheDirectory, beforeTheDirectory);
    row("a descriptor's CRC-32", "CRC-32 mismatch", describesOtherwise);
    row("a descriptor's size", "sizes after the data", describesOtherwise);
    row("an entry's data cut short", "two.txt: ", notWhereItEnds);
    row("a directory of no entries over them", "not in the archive's directory",
        "an entry after those its directory lists");
    row("a folder's data", "CRC-32 mismatch", "two.txt: CRC-32 mismatch");
    row("bytes after a deflate stream with a descriptor", "sizes after the data",
        "two.txt: the compressed data ends before its size");
    row("a name that only the local header makes hostile", "outside the folder",
        "two.txt: the entry would be written outside the folder");
    row("a descriptor that only the directory announces", "describes the entry's data otherwise",
        describesOtherwise);
}

// A directory that disagrees with the entries as they came (or entries that
// disagree with their descriptors) stops the stream and leaves no entry in
// the destination; the file extraction, which follows the local headers as
// well as the directory, refuses the archive too.
void tst_StreamExtraction::refusesDisagreement()
{
    QFETCH(int, change);
    QFETCH(QString, reason);
    QFETCH(QString, fileReason);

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
    case 12:
        parts.centrals.clear();
        break;
    case 13:
        // A folder (by its Unix mode) whose data both headers describe
        // otherwise than it is.
        set16(two, 4, 0x0314);
        set32(two, 38, 040755u << 16);
        set32(two, 16, get32(two, 16) ^ 1);
        set32(parts.locals[1], 14, get32(two, 16));
        break;
    case 14: {
        // Four bytes that the sizes count after the end of the deflated data.
        parts.addDataDescriptor(1, true, false);
        QByteArray &local = parts.locals[1];
        local.insert(local.size() - 16, "junk");
        set32(local, local.size() - 8, get32(local, local.size() - 8) + 4);
        set32(two, 20, get32(two, 20) + 4);
        break;
    }
    case 15: {
        // Info-ZIP's Unicode path, in the local header alone, leading out.
        QByteArray field(5, Qt::Uninitialized);
        field[0] = 1;
        const QByteArray name("two.txt");
        set32(field, 1,
              quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(name.constData()),
                            uInt(name.size()))));
        field = QByteArray::fromHex("7570") + QByteArray(2, '\0') + field + "../two.txt";
        set16(field, 2, quint16(field.size() - 4));
        QByteArray &local = parts.locals[1];
        local.insert(30 + name.size() + get16(local, 28), field);
        set16(local, 28, quint16(get16(local, 28) + field.size()));
        break;
    }
    case 16:
        set16(two, 8, get16(two, 8) | 0x0008);
        break;
    }
    QVERIFY(parts.write(path));
    if (change == 12) {
        // The end record says the directory begins at the first entry and
        // takes all the bytes up to itself.
        QByteArray bytes = fileContent(path);
        const int endAt = bytes.size() - 22;
        set32(bytes, endAt + 12, get32(bytes, endAt + 16));
        set32(bytes, endAt + 16, 0);
        QVERIFY(writeFileContent(path, bytes));
    }

    const QString dest = dir.filePath(QStringLiteral("stream/dest"));
    QString error;
    QVERIFY(!extractStreamed(path, dest, 7, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(describeTree(dest), QStringList());
    const QString fromFile = dir.filePath(QStringLiteral("file/dest"));
    QVERIFY(!extractArchive(path, fromFile, {}, &error));
    QVERIFY2(error.contains(fileReason), qPrintable(error));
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

// Python's zipfile, writing a few kinds of entries; to a pipe, it cannot go
// back to fill in the sizes and writes data descriptors.
const char pythonZipper[] = R"(
import os, sys, zipfile
method = zipfile.ZIP_STORED if sys.argv[1] == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(sys.stdout.buffer if sys.argv[2] == "-" else sys.argv[2], "w", method) as z:
    for root, folders, files in os.walk("tree"):
        for name in sorted(folders):
            z.write(os.path.join(root, name))
        for name in sorted(files):
            path = os.path.join(root, name)
            info = zipfile.ZipInfo.from_file(path)
            info.compress_type = method
            with open(path, "rb") as source, z.open(info, "w",
                                                   force_zip64=sys.argv[3] == "zip64") as entry:
                entry.write(source.read())
)";

void tst_StreamExtraction::realZippers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // "-" writes the archive to a pipe
    QTest::addColumn<bool>("followed"); // by the stream, or left to the file

    // The arguments' words; "SCRIPT" stands for the Python zipper. Written
    // to a pipe, a stored entry's data (Info-ZIP's empty file among them) is
    // followed by a descriptor, whose place only the directory tells.
    const struct
    {
        const char *name;
        const char *program;
        const char *arguments;
        bool followed;
    } rows[] = {
        { "Info-ZIP", "zip", "-qry out.zip tree", true },
        { "Info-ZIP stored", "zip", "-qry0 out.zip tree", true },
        { "Info-ZIP ZIP64", "zip", "-qryfz out.zip tree", true },
        { "Info-ZIP stored ZIP64", "zip", "-qry0fz out.zip tree", true },
        { "Info-ZIP to a pipe", "zip", "-qry - tree", false },
        { "Info-ZIP to a pipe without ZIP64", "zip", "-qryfz- - tree", false },
        { "Info-ZIP stored to a pipe", "zip", "-qry0 - tree", false },
        { "Python", "python3", "-c SCRIPT deflated out.zip no", true },
        { "Python stored", "python3", "-c SCRIPT stored out.zip no", true },
        { "Python ZIP64", "python3", "-c SCRIPT deflated out.zip zip64", true },
        { "Python to a pipe", "python3", "-c SCRIPT deflated - no", true },
        { "Python stored to a pipe", "python3", "-c SCRIPT stored - no", false },
        { "Python ZIP64 to a pipe", "python3", "-c SCRIPT deflated - zip64", true },
        { "7-Zip", "7z", "a -tzip -bso0 out.zip tree", true },
        { "7-Zip stored", "7z", "a -tzip -bso0 -mx=0 out.zip tree", true },
    };
    for (const auto &row : rows) {
        QStringList arguments = QString::fromLatin1(row.arguments).split(QLatin1Char(' '));
        arguments.replaceInStrings(QStringLiteral("SCRIPT"), QString::fromLatin1(pythonZipper));
        QTest::newRow(row.name) << QString::fromLatin1(row.program) << arguments << row.followed;
    }
}

// What real zippers write, unpacked from the file, ends as it was packed;
// fed as a stream, it ends the same, or the stream says it cannot follow
// it (the archive is then unpacked from the file).
void tst_StreamExtraction::realZippers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, followed);

    const QString executable = QStandardPaths::findExecutable(program);
    // scripts/setup installs every zipper of the table.
    QVERIFY2(!executable.isEmpty(), qPrintable(program + QStringLiteral(" is not installed")));
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/bin")));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty folder")));
    QVERIFY(writeFileContent(tree + QStringLiteral("/bin/quarv.exe"), pseudoRandom(70000, 5)));
    QVERIFY(writeFileContent(tree + QStringLiteral("/readme.txt"), text(3000)));
    QVERIFY(writeFileContent(tree + QStringLiteral("/empty.txt"), QByteArray()));
    QVERIFY(writeFileContent(tree + QStringLiteral("/Grüße.txt"), QByteArray("hallo")));

    const QString path = dir.filePath(QStringLiteral("out.zip"));
    QProcess zipper;
    zipper.setWorkingDirectory(dir.path());
    zipper.setStandardInputFile(QProcess::nullDevice());
    zipper.start(executable, arguments);
    QVERIFY(zipper.waitForFinished(60000));
    const QByteArray output = zipper.readAllStandardOutput();
    QVERIFY2(zipper.exitStatus() == QProcess::NormalExit && zipper.exitCode() == 0,
             zipper.readAllStandardError().constData());
    if (arguments.contains(QStringLiteral("-")))
        QVERIFY(writeFileContent(path, output));

    const QString fromFile = dir.filePath(QStringLiteral("file"));
    QString error;
    QList<ExtractedFile> expectedFiles;
    {
        LockedFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(extractArchive(&file, fromFile, {}, &error, &expectedFiles), qPrintable(error));
    }
    const QStringList expected = describeTree(fromFile);
    QStringList packed = describeTree(tree);
    for (QString &line : packed)
        line.prepend(QStringLiteral("tree/"));
    packed.append(QStringLiteral("tree 755 folder"));
    packed.sort();
    // Permissions are the zipper's to keep or not.
    const auto withoutPermissions = [](QStringList lines) {
        for (QString &line : lines)
            line.remove(QRegularExpression(QStringLiteral(" [0-7]+ ")));
        return lines;
    };
    QCOMPARE(withoutPermissions(expected), withoutPermissions(packed));

    const QByteArray bytes = fileContent(path);
    for (quint32 seed = 1; seed <= 2; ++seed) {
        const QString streamed = dir.filePath(QStringLiteral("stream%1").arg(seed));
        StreamExtraction extraction(streamed);
        QRandomGenerator random(seed);
        for (int at = 0; at < bytes.size();) {
            const int size = qMin(bytes.size() - at, 1 + random.bounded(5000));
            if (!extraction.feed(bytes.constData() + at, size))
                break;
            at += size;
        }
        LockedFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<ExtractedFile> files;
        const bool extracted = extraction.finish(&file, {}, &files);
        if (!followed) {
            QVERIFY(!extracted);
            QVERIFY2(extraction.needsTheFile(), qPrintable(extraction.errorString()));
            continue;
        }
        QVERIFY2(extracted, qPrintable(extraction.errorString()));
        QCOMPARE(describeTree(streamed), expected);
        QCOMPARE(files.size(), expectedFiles.size());
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(files.at(i).sha512, expectedFiles.at(i).sha512);
    }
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
