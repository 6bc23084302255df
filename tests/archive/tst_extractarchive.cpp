#include "archive/extractarchive.h"
#include "archive/zipwriter.h"
#include "tests/archive/streamfeed.h"
#include "tests/support/smallfilesystem.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One entry of a test archive: a raw name, its kind ('f' deflated file, 's'
// stored file, 'd' folder, 'l' link with data as target) and its data.
struct Entry
{
    QByteArray name;
    char kind;
    QByteArray data;
};
using Entries = QVector<Entry>;

// What a test does to a written archive's bytes.
enum Damage { Intact, BadDeflateData, FlippedByte, CutInHalf, Encrypted, UnknownMethod, Emptied };

constexpr quint32 fileMode = 0100644;
constexpr quint32 folderMode = 040755;
constexpr quint32 linkMode = 0120777;

bool writeArchive(const QString &path, const Entries &entries)
{
    ZipWriter writer(path);
    for (const Entry &entry : entries) {
        QBuffer data;
        data.setData(entry.data);
        data.open(QIODevice::ReadOnly);
        const quint32 mode = entry.kind == 'd' ? folderMode
                : entry.kind == 'l'            ? linkMode
                                               : fileMode;
        const auto compression = entry.kind == 'f' ? ZipWriter::Deflated : ZipWriter::Stored;
        if (!writer.addEntry(entry.name, ZipWriter::Unix, mode << 16, &data, compression))
            return false;
    }
    return writer.close();
}

// Damages the archive's only entry, in both its headers where it matters.
bool damage(const QString &path, Damage damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int central = bytes.lastIndexOf("PK\x01\x02");
    const int dataStart = 30 + qFromLittleEndian<quint16>(bytes.constData() + 26)
            + qFromLittleEndian<quint16>(bytes.constData() + 28);
    switch (damage) {
    case Intact:
        break;
    case BadDeflateData:
        bytes[dataStart] = char(0x07); // a final block of the reserved type
        break;
    case FlippedByte:
        bytes[dataStart + 1] = char(bytes.at(dataStart + 1) ^ 0x20);
        break;
    case CutInHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    case Encrypted:
        bytes[6] = char(bytes.at(6) | 1);
        bytes[central + 8] = char(bytes.at(central + 8) | 1);
        break;
    case UnknownMethod:
        bytes[8] = bytes[central + 10] = 12; // bzip2
        break;
    case Emptied:
        bytes.clear();
        break;
    }
    return file.resize(0) && file.write(bytes) == bytes.size();
}

// Every path below folder, relative to it, sorted.
QStringList listTree(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray text(int lines)
{
    QByteArray data;
    for (int i = 0; i < lines; ++i)
        data += "line " + QByteArray::number(i) + '\n';
    return data;
}

} // namespace

Q_DECLARE_METATYPE(Entries)

class tst_ExtractArchive : public QObject
{
    Q_OBJECT

private slots:
    void foldersThenProgressThenFiles();
    void permissionsKept();
    void missingFoldersMade();
    void emptyArchive();
    void stops_data();
    void stops();
    void noFileThroughForeignLink_data();
    void noFileThroughForeignLink();
    void writeFailures();
    void fullDisk();
    void repeatedOverItself();
    void replacesWhatIsThere_data();
    void replacesWhatIsThere();
    void destinationLinkRefused();
    void installationRootLinkRefused();
    void folderSwappedForLinkMidway_data();
    void folderSwappedForLinkMidway();
    void windowsNamesRefused_data();
    void windowsNamesRefused();
};

// Folders exist at the first progress call, links appear during the calls
// in archive order, files only after the last one.
void tst_ExtractArchive::foldersThenProgressThenFiles()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("app/1.0"));
    QVERIFY(writeArchive(archive,
                         { { "a/", 'd', {} },
                           { "a/one.txt", 'f', "one" },
                           { "b/", 'd', {} },
                           { "two.txt", 'f', text(100) },
                           { "b/link", 'l', "../two.txt" },
                           { "b/three.txt", 'f', "three" } }));
    QStringList calls;
    const auto progress = [&](const ZipEntryInfo &entry, int index, int total) {
        calls.append(QStringLiteral("%1 %2/%3").arg(entry.filePath).arg(index).arg(total));
        QVERIFY(QFileInfo(dest + QStringLiteral("/a")).isDir());
        QVERIFY(QFileInfo(dest + QStringLiteral("/b")).isDir());
        QCOMPARE(QFileInfo(dest + QStringLiteral("/b/link")).isSymLink(), index > 5);
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/a/one.txt")));
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/two.txt")));
    };
    QString error;
    QVERIFY2(extractArchive(archive, dest, progress, &error), qPrintable(error));
    QCOMPARE(calls,
             QStringList({ QStringLiteral("a 1/6"), QStringLiteral("a/one.txt 2/6"),
                           QStringLiteral("b 3/6"), QStringLiteral("two.txt 4/6"),
                           QStringLiteral("b/link 5/6"), QStringLiteral("b/three.txt 6/6") }));
    QCOMPARE(readFile(dest + QStringLiteral("/a/one.txt")), QByteArray("one"));
    QCOMPARE(readFile(dest + QStringLiteral("/b/link")), text(100));
    QCOMPARE(readFile(dest + QStringLiteral("/b/three.txt")), QByteArray("three"));
    QCOMPARE(listTree(dest).size(), 6);
}

void tst_ExtractArchive::permissionsKept()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QFile::Permissions all(0x7777);
    const QFile::Permissions program
            = all & ~QFile::Permissions(QFile::WriteGroup | QFile::WriteOther);
    const QFile::Permissions readOnly(QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup);
    const QFile::Permissions privateFolder(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    {
        ZipWriter writer(archive);
        QVERIFY(writer.addFolder(QStringLiteral("private"), privateFolder));
        QVERIFY(writer.addFile(QStringLiteral("private/tool"), QByteArray("#!/bin/sh\n"), program));
        QVERIFY(writer.addFile(QStringLiteral("notes.txt"), QByteArray("notes"), readOnly,
                               ZipWriter::Stored));
        QVERIFY(writer.close());
    }
    QString error;
    QVERIFY2(extractArchive(archive, dest, {}, &error), qPrintable(error));
    const QFile::Permissions compared = all & ~QFile::Permissions(0x0700); // not the "User" bits
    QCOMPARE(QFileInfo(dest + QStringLiteral("/private")).permissions() & compared,
             privateFolder & compared);
    QCOMPARE(QFileInfo(dest + QStringLiteral("/private/tool")).permissions() & compared,
             program & compared);
    QCOMPARE(QFileInfo(dest + QStringLiteral("/notes.txt")).permissions() & compared,
             readOnly & compared);
}

// Ordinary tools often leave out folder entries.
void tst_ExtractArchive::missingFoldersMade()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    QVERIFY(writeArchive(archive, { { "a/b/c.txt", 'f', "c" }, { "a/d/e/f.txt", 'f', "f" } }));
    QString error;
    QVERIFY2(extractArchive(archive, dest, {}, &error), qPrintable(error));
    QCOMPARE(readFile(dest + QStringLiteral("/a/b/c.txt")), QByteArray("c"));
    QCOMPARE(readFile(dest + QStringLiteral("/a/d/e/f.txt")), QByteArray("f"));
}

void tst_ExtractArchive::emptyArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("empty.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    QVERIFY(writeArchive(archive, {}));
    int calls = 0;
    QString error;
    QVERIFY2(extractArchive(
                     archive, dest, [&](const ZipEntryInfo &, int, int) { ++calls; }, &error),
             qPrintable(error));
    QCOMPARE(calls, 0);
    QVERIFY(QFileInfo(dest).isDir());
    QVERIFY(listTree(dest).isEmpty());
}

void tst_ExtractArchive::stops_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("reason");

    const QString outside = QStringLiteral("outside the folder");
    const Entry good { "good.txt", 'f', "good" };
    const auto slip = [&](const char *name) {
        QTest::newRow(name) << Entries { good, { name, 'f', "slip" } } << int(Intact) << outside;
    };
    slip("../up.txt");
    slip("a/../../up.txt");
    slip("..\\up.txt");
    slip("a\\..\\..\\up.txt");
    slip("/tmp/quarv-zip-slip.txt");
    slip("\\tmp\\quarv-zip-slip.txt");
    slip("//server/share/x.txt");
    slip("C:x.txt");
    slip("C:/x.txt");
    slip("c:\\x.txt");
    slip("a/.../x.txt");
    slip("a/.. /x.txt");
    QTest::newRow("folder up") << Entries { good, { "../up/", 'd', {} } } << int(Intact) << outside;

    const auto linkOut = [&](const char *row, const char *name, const char *target) {
        QTest::newRow(row) << Entries { good, { name, 'l', target } } << int(Intact) << outside;
    };
    linkOut("link up", "out", "../outside");
    linkOut("link up from folder", "a/out", "../../outside");
    linkOut("link up backslash", "a/out", "..\\..\\outside");
    linkOut("link absolute", "out", "/etc");
    linkOut("link drive", "out", "C:\\Windows");
    linkOut("link up after name", "out", "a/../../outside");
    QTest::newRow("link then file through it")
            << Entries { good, { "evil", 'l', "../outside" }, { "evil/payload.txt", 'f', "x" } }
            << int(Intact) << outside;
    // Each link alone seems to stay inside, but "a" is the folder itself, so
    // "a/l" really sits in the folder and its ".." leaves it.
    QTest::newRow("link through link")
            << Entries { good, { "a", 'l', "." }, { "a/l", 'l', "../outside" } } << int(Intact)
            << outside;
    QTest::newRow("empty link") << Entries { good, { "empty", 'l', {} } } << int(Intact)
                                << QStringLiteral("no target");

    const Entries one { { "data.bin", 'f', text(2000) } };
    QTest::newRow("data does not inflate")
            << one << int(BadDeflateData) << QStringLiteral("does not inflate");
    QTest::newRow("CRC-32 mismatch") << Entries { { "data.bin", 's', text(2000) } }
                                     << int(FlippedByte) << QStringLiteral("CRC-32 mismatch");
    QTest::newRow("truncated archive") << one << int(CutInHalf) << QStringLiteral("truncated");
    QTest::newRow("encrypted entry") << one << int(Encrypted) << QStringLiteral("encrypted");
    QTest::newRow("unknown method") << one << int(UnknownMethod) << QStringLiteral("method 12");
    QTest::newRow("empty file") << one << int(Emptied) << QStringLiteral("Not a ZIP archive");
}

// The extraction stops with its reason, writes nothing outside the folder,
// and leaves no partial file of the entry it stopped at.
void tst_ExtractArchive::stops()
{
    QFETCH(Entries, entries);
    QFETCH(int, damage);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("deep/er/dest"));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(writeArchive(archive, entries));
    QVERIFY(::damage(archive, Damage(damage)));
    const QStringList before = listTree(dir.path());

    QString error;
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QStringList after = listTree(dir.path());
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString &path) {
                                   return path.startsWith(QLatin1String("deep/er/dest/"));
                               }),
                after.end());
    QCOMPARE(after, before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/quarv-zip-slip.txt")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/data.bin")));

    // Unpacked as it streams in, it stops for the same reason.
    const QString streamed = dir.filePath(QStringLiteral("streamed/dest"));
    QVERIFY(!extractStreamed(archive, streamed, 1, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    after = listTree(dir.path());
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString &path) {
                                   return path.startsWith(QLatin1String("deep/er/dest/"))
                                           || path.startsWith(QLatin1String("streamed"));
                               }),
                after.end());
    QCOMPARE(after, before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/quarv-zip-slip.txt")));
    QVERIFY(!QFileInfo::exists(streamed + QStringLiteral("/data.bin")));
}

void tst_ExtractArchive::noFileThroughForeignLink_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("tree");

    QTest::newRow("first file") << Entries { { "ext/payload.txt", 'f', "x" } }
                                << QStringList { QStringLiteral("ext") };
    // Many files go through the same folders, some through a link of the
    // archive: they land in its target, and the foreign link still stops
    // the first file that would go through it.
    QTest::newRow("after files through folder links")
            << Entries { { "real/", 'd', {} },
                         { "real/a.txt", 'f', "a" },
                         { "alias", 'l', "real" },
                         { "alias/b.txt", 'f', "b" },
                         { "alias/c.txt", 's', "c" },
                         { "real/d.txt", 'f', "d" },
                         { "ext/payload.txt", 'f', "x" },
                         { "real/after.txt", 'f', "after" } }
            << QStringList { QStringLiteral("alias"),      QStringLiteral("ext"),
                             QStringLiteral("real"),       QStringLiteral("real/a.txt"),
                             QStringLiteral("real/b.txt"), QStringLiteral("real/c.txt"),
                             QStringLiteral("real/d.txt") };
}

// A link that was in the folder before does not take files out of it.
void tst_ExtractArchive::noFileThroughForeignLink()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, tree);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dest + QStringLiteral("/ext")));
    QVERIFY(writeArchive(archive, entries));
    QString error;
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QVERIFY2(error.startsWith(QLatin1String("ext/payload.txt: "))
                     && error.contains(QLatin1String("outside the folder")),
             qPrintable(error));
    QVERIFY(listTree(dir.filePath(QStringLiteral("elsewhere"))).isEmpty());
    QCOMPARE(listTree(dest), tree);
}

void tst_ExtractArchive::writeFailures()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    QFile blocker(dest + QStringLiteral("/sub"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString error;
    QVERIFY(writeArchive(archive, { { "sub/x.txt", 'f', "x" } }));
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QCOMPARE(error, QStringLiteral("sub/x.txt: cannot create the folder it lies in"));

    QVERIFY(writeArchive(archive, { { "sub/inner/", 'd', {} } }));
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QCOMPARE(error, QStringLiteral("sub/inner: cannot create the folder"));

    QVERIFY(!extractArchive(dir.filePath(QStringLiteral("missing.zip")), dest, {}, &error));
    QVERIFY2(error.startsWith(QLatin1String("Cannot open the archive")), qPrintable(error));
}

// A disk that fills up while a file is written: the extraction stops and
// the partial file goes.
void tst_ExtractArchive::fullDisk()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    const SmallFileSystem small(mountPoint, 256);
    QVERIFY2(small.isMounted(), smallFileSystemNeeded);
    QVERIFY(writeArchive(
            archive,
            { { "small.txt", 'f', "fits" }, { "big.bin", 'f', QByteArray(1 << 20, 'x') } }));
    QString error;
    QVERIFY(!extractArchive(archive, mountPoint + QStringLiteral("/dest"), {}, &error));
    QVERIFY2(error.startsWith(QLatin1String("big.bin: cannot write")), qPrintable(error));
    QCOMPARE(readFile(mountPoint + QStringLiteral("/dest/small.txt")), QByteArray("fits"));
    QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/dest/big.bin")));
}

// A second run over the first one's folder (a repair, the same version
// published again): links and read-only files are made anew, every file's
// bytes are the package's.
void tst_ExtractArchive::repeatedOverItself()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QFile::Permissions readOnly(QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup);
    {
        ZipWriter writer(archive);
        QVERIFY(writer.addFolder(QStringLiteral("lib")));
        QVERIFY(writer.addFile(QStringLiteral("lib/core.dll"), text(50), readOnly));
        QVERIFY(writer.addSymLink(QStringLiteral("current"), QStringLiteral("lib")));
        QVERIFY(writer.addSymLink(QStringLiteral("lib/alias.dll"), QStringLiteral("core.dll")));
        QVERIFY(writer.addFile(QStringLiteral("notes.txt"), QByteArray("notes"), readOnly));
        QVERIFY(writer.close());
    }
    for (int run = 1; run <= 2; ++run) {
        QString error;
        QVERIFY2(extractArchive(archive, dest, {}, &error),
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(error)));
        QCOMPARE(readFile(dest + QStringLiteral("/lib/core.dll")), text(50));
        QCOMPARE(readFile(dest + QStringLiteral("/lib/alias.dll")), text(50));
        QCOMPARE(readFile(dest + QStringLiteral("/current/core.dll")), text(50));
        QCOMPARE(readFile(dest + QStringLiteral("/notes.txt")), QByteArray("notes"));
        QVERIFY(QFileInfo(dest + QStringLiteral("/current")).isSymLink());
        QCOMPARE(listTree(dest).size(), 5);
    }
}

void tst_ExtractArchive::replacesWhatIsThere_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("place"); // what an earlier run left, below dest
    QTest::addColumn<char>(
            "left"); // 'f' a file, 'l' a link to a file outside, 'o' to a folder outside

    const Entries file { { "quarv.exe", 'f', "new" } };
    const Entries folder { { "data/", 'd', {} }, { "data/a.txt", 'f', "new" } };
    const Entries link { { "quarv.exe", 'f', "new" }, { "start.exe", 'l', "quarv.exe" } };
    QTest::newRow("file over a file") << file << "quarv.exe" << 'f';
    QTest::newRow("file over a link out") << file << "quarv.exe" << 'l';
    QTest::newRow("folder over a file") << folder << "data" << 'f';
    QTest::newRow("folder over a link out") << folder << "data" << 'o';
    QTest::newRow("link over a file") << link << "start.exe" << 'f';
    QTest::newRow("link over a link out") << link << "start.exe" << 'l';
}

// What lies at an entry's place is replaced; a link there is removed as a
// link, and what it led to stays as it was.
void tst_ExtractArchive::replacesWhatIsThere()
{
    QFETCH(Entries, entries);
    QFETCH(QString, place);
    QFETCH(char, left);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(QDir().mkpath(outside));
    QFile target(outside + QStringLiteral("/target.txt"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("outside");
    target.close();
    const QString path = dest + QLatin1Char('/') + place;
    if (left == 'f') {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::ReadUser));
    } else {
        QVERIFY(QFile::link(left == 'l' ? target.fileName() : outside, path));
    }
    QVERIFY(writeArchive(archive, entries));
    QString error;
    QVERIFY2(extractArchive(archive, dest, {}, &error), qPrintable(error));

    QCOMPARE(listTree(outside), QStringList { QStringLiteral("target.txt") });
    QCOMPARE(readFile(target.fileName()), QByteArray("outside"));
    for (const Entry &entry : qAsConst(entries)) {
        const QString entryPath = dest + QLatin1Char('/') + QString::fromUtf8(entry.name);
        if (entry.kind == 'd')
            QVERIFY(QFileInfo(entryPath).isDir() && !QFileInfo(entryPath).isSymLink());
        else
            QCOMPARE(readFile(entryPath), QByteArray("new"));
        QCOMPARE(QFileInfo(entryPath).isSymLink(), entry.kind == 'l');
    }
}

// A link in the destination's own place could lead anywhere: nothing is
// written through it.
void tst_ExtractArchive::destinationLinkRefused()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QFile::link(outside, dest));
    QVERIFY(writeArchive(archive, { { "data/", 'd', {} }, { "quarv.exe", 'f', "x" } }));
    QString error;
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QVERIFY2(error.contains(QLatin1String("is a link")), qPrintable(error));
    QVERIFY(listTree(outside).isEmpty());
    QVERIFY(QFileInfo(dest).isSymLink());
}

// The folder that holds the destination (the installation root, which the
// user owns) as a link is refused as well: the destination would be made
// wherever it leads.
void tst_ExtractArchive::installationRootLinkRefused()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("root"))));
    QVERIFY(writeArchive(archive, { { "quarv.exe", 'f', "x" } }));
    QString error;
    QVERIFY(!extractArchive(archive, dir.filePath(QStringLiteral("root/1.0")), {}, &error));
    QVERIFY2(error.contains(QLatin1String("is a link")), qPrintable(error));
    QVERIFY(listTree(outside).isEmpty());
}

void tst_ExtractArchive::folderSwappedForLinkMidway_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("swapped"); // below dest
    QTest::addColumn<QString>("prepared"); // a folder made outside, as the entries expect

    // A link of the archive in the folder has the folder checked before the
    // swap, as a first file in it would.
    QTest::newRow("the file's folder")
            << Entries { { "data/", 'd', {} },
                         { "data/link", 'l', "a.txt" },
                         { "data/a.txt", 'f', "a" } }
            << "data"
            << "";
    QTest::newRow("a folder further up")
            << Entries { { "a/", 'd', {} },
                         { "a/b/", 'd', {} },
                         { "a/b/link", 'l', "c.txt" },
                         { "a/b/c.txt", 'f', "c" } }
            << "a"
            << "b";
}

// Another program of the user swaps a folder that the extraction made for a
// link to a folder outside, after the folders were made and before the
// files are written: no file goes through it, the extraction stops.
void tst_ExtractArchive::folderSwappedForLinkMidway()
{
    QFETCH(Entries, entries);
    QFETCH(QString, swapped);
    QFETCH(QString, prepared);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside + QLatin1Char('/') + prepared));
    const QStringList outsideBefore = listTree(outside);
    QVERIFY(writeArchive(archive, entries));
    const auto swap = [&](const ZipEntryInfo &, int index, int total) {
        if (index != total)
            return;
        const QString path = dest + QLatin1Char('/') + swapped;
        QVERIFY(QDir(dest).rename(swapped, swapped + QStringLiteral(".aside")));
        QVERIFY(QFile::link(outside, path));
    };
    QString error;
    QVERIFY(!extractArchive(archive, dest, swap, &error));
    QVERIFY2(error.contains(QLatin1String("outside the folder")), qPrintable(error));
    QCOMPARE(listTree(outside), outsideBefore);
}

void tst_ExtractArchive::windowsNamesRefused_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("refused"); // the entry named in the reason
    QTest::addColumn<QString>("reason");

    const Entry good { "good.txt", 'f', "good" };
    const auto hostile = [&](const char *row, const Entry &entry, const char *reason) {
        QString name = QString::fromUtf8(entry.name);
        if (entry.kind == 'd')
            name.chop(1);
        QTest::newRow(row) << Entries { good, entry } << name << QString::fromUtf8(reason);
    };
    hostile("device", { "bin/CON", 'f', "x" }, "names a device");
    hostile("device with extension", { "bin/nul.txt", 'f', "x" }, "names a device");
    hostile("device in lower case", { "lpt1/readme.txt", 'f', "x" }, "names a device");
    hostile("device folder", { "com3/", 'd', {} }, "names a device");
    hostile("device link", { "aux.exe", 'l', "good.txt" }, "names a device");
    hostile("stream", { "good.txt:hidden", 'f', "x" }, "names a stream");
    hostile("trailing dot", { "readme.", 'f', "x" }, "ends in a dot or space");
    hostile("trailing space in a folder", { "docs /readme.txt", 'f', "x" },
            "ends in a dot or space");
    hostile("question mark", { "what?.txt", 'f', "x" }, "forbids");
    hostile("pipe", { "a|b.txt", 'f', "x" }, "forbids");
    hostile("control character", { "bell\x07.txt", 'f', "x" }, "control character U+0007");
    QTest::newRow("letter case") << Entries { good,
                                              { "Readme.txt", 'f', "one" },
                                              { "README.TXT", 'f', "two" } }
                                 << QStringLiteral("README.TXT")
                                 << QStringLiteral("differs from \"Readme.txt\"");
    QTest::newRow("letter case of a folder") << Entries {
        { "Docs/", 'd', {} }, { "Docs/a.txt", 'f', "one" }, { "docs/a.txt", 'f', "two" }
    } << QStringLiteral("docs/a.txt") << QStringLiteral("only in letter case");
}

// Names that Windows cannot hold or reads as another name are refused on
// every platform, naming the entry, before anything is written; unpacked
// as it streams in too.
void tst_ExtractArchive::windowsNamesRefused()
{
    QFETCH(Entries, entries);
    QFETCH(QString, refused);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    QVERIFY(writeArchive(archive, entries));
    QString error;
    QVERIFY(!extractArchive(archive, dest, {}, &error));
    QVERIFY2(error.startsWith(refused + QStringLiteral(": ")) && error.contains(reason),
             qPrintable(error));
    QCOMPARE(listTree(dest), QStringList());

    const QString streamed = dir.filePath(QStringLiteral("streamed"));
    QVERIFY(!extractStreamed(archive, streamed, 1, &error));
    QVERIFY2(error.startsWith(refused + QStringLiteral(": ")) && error.contains(reason),
             qPrintable(error));
    QCOMPARE(listTree(streamed), QStringList());
}

QTEST_GUILESS_MAIN(tst_ExtractArchive)
#include "tst_extractarchive.moc"
