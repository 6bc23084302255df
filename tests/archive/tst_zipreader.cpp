#include "archive/zipreader.h"
#include "archive/zipwriter.h"
#include "tests/support/countingdevice.h"
#include "tests/support/peakmemory.h"
#include "tests/support/zerodevice.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// Qt keeps permissions in four groups of bits, owner, user, group and other, one hex digit each.
// Owner and user are both set here, so that mode 755 is 0x7755 in Qt's terms.
constexpr QFile::Permissions mode755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions mode644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions mode444
        = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions mode700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
// Gives 0x7077, all but the user digit. For a file on disk Qt fills that digit with what the
// current user may do, which depends on who runs the test: root may write to a file of mode 444.
constexpr QFile::Permissions ownerGroupOtherBits
        = QFile::Permissions(0x7777) & ~QFile::Permissions(0x0700);

QByteArray entryData(ZipReader &reader, int index)
{
    QByteArray data;
    // A failed read comes back as a text that no test expects, so the comparison in the caller
    // fails and shows it.
    return reader.readEntry(index, 1 << 20, &data) ? data : QByteArray("<unreadable>");
}

bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // False as well when the program cannot be started, crashes, or takes longer than 30 seconds.
    // The arguments go to it as a list, without a shell, so paths need no quoting.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

// An archive of one stored entry holding "x", its headers as given.
bool writeOneEntry(const QString &path, const QByteArray &rawName, ZipWriter::Host host,
                   quint32 attributes, quint16 flags = 0, const QByteArray &extraFields = {})
{
    ZipWriter writer(path);
    QBuffer data;
    // Has to come before open(): QBuffer ignores setData() while it is open.
    data.setData("x");
    data.open(QIODevice::ReadOnly);
    // close() is part of the result, since an archive is complete only once its directory is
    // written at the end.
    return writer.addEntry(rawName, host, attributes, &data, ZipWriter::Stored, flags, extraFields)
            && writer.close();
}

// One extra field: its id, its length and its data.
QByteArray extraField(quint16 id, const QByteArray &data)
{
    // Both halves of the 4-byte header are written below, so no uninitialized byte remains. The
    // length counts the data alone: 5 bytes of data make a field of 9 bytes that says 5. Zip
    // stores both numbers in little-endian order.
    QByteArray field(4, Qt::Uninitialized);
    qToLittleEndian(id, field.data());
    qToLittleEndian(quint16(data.size()), field.data() + 2);
    return field + data;
}

// Info-ZIP's Unicode path for the header name headerName.
QByteArray unicodePathField(const QByteArray &headerName, const QString &name)
{
    // One version byte, 1, and four bytes of CRC-32 come before the name. The checksum is taken
    // over the header name, not over the Unicode one, and so ties the field to that header name.
    // For "Straße.txt", 11 bytes in UTF-8, the data is 16 bytes and the field 20.
    QByteArray data(5, Qt::Uninitialized);
    data[0] = 1;
    qToLittleEndian(quint32(crc32(crc32(0, nullptr, 0),
                                  reinterpret_cast<const Bytef *>(headerName.constData()),
                                  uInt(headerName.size()))),
                    data.data() + 1);
    return extraField(0x7075, data + name.toUtf8());
}

// Puts size bytes in front of the archive, as a self-extracting program's
// stub comes before its archive.
bool prefix(const QString &path, int size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The whole archive has to be in memory before the first write, since the stub goes over its
    // beginning.
    const QByteArray archive = file.readAll();
    const QByteArray stub = QByteArray("MZ").leftJustified(size, '\x90');
    // Reading has left the position at the end, hence the seek. The file is not cut first: stub
    // and archive together are longer than the archive was and cover all of it.
    return file.seek(0) && file.write(stub + archive) == stub.size() + archive.size();
}

} // namespace

class tst_ZipReader : public QObject
{
    Q_OBJECT

private slots:
    void entryKinds_data();
    void entryKinds();
    void unzipReadsWhatWeWrite();
    void readsInfoZipArchives();
    void zip64EndRecords();
    void entryNames_data();
    void entryNames();
    void prefixedArchives_data();
    void prefixedArchives();
    void failedWriteIsAnError();
    void largeEntryStreams();
};

// The attributes follow the host. For MS-DOS the low byte counts, with 0x10 for a folder and 0x01
// for read-only; for Unix the upper 16 bits hold the file mode, type included. A folder's closing
// slash is not part of the expected path.
void tst_ZipReader::entryKinds_data()
{
    QTest::addColumn<QByteArray>("rawName");
    QTest::addColumn<int>("host");
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<QByteArray>("filePath");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("permissions");

    const int dos = ZipWriter::MsDos;
    const int unix = ZipWriter::Unix;
    QTest::newRow("dos folder by slash") << QByteArray("dir/") << dos << 0u << QByteArray("dir")
                                         << QByteArray("dir") << int(mode755);
    QTest::newRow("dos folder by bit") << QByteArray("dir") << dos << 0x10u << QByteArray("dir")
                                       << QByteArray("dir") << int(mode755);
    QTest::newRow("dos file") << QByteArray("a.txt") << dos << 0x20u << QByteArray("a.txt")
                              << QByteArray("file") << int(mode644);
    QTest::newRow("dos read-only file")
            << QByteArray("a.txt") << dos << 0x21u << QByteArray("a.txt") << QByteArray("file")
            << int(mode444);
    // 0100755 is octal: 0100000 marks a regular file and 0755 its permissions.
    QTest::newRow("unix program") << QByteArray("bin/tool") << unix << (0100755u << 16)
                                  << QByteArray("bin/tool") << QByteArray("file") << int(mode755);
    // The name has no slash, so the type 040000 in the mode alone makes this a folder.
    QTest::newRow("unix private folder")
            << QByteArray("secret") << unix << (040700u << 16) << QByteArray("secret")
            << QByteArray("dir") << int(mode700);
    QTest::newRow("unix link") << QByteArray("lib.so") << unix << (0120777u << 16)
                               << QByteArray("lib.so") << QByteArray("link")
                               << int(QFile::Permissions(0x7777));
    // Slash and mode disagree here. The slash decides the kind, a folder, while the permissions
    // still come from the mode.
    QTest::newRow("unix file named as folder")
            << QByteArray("odd/") << unix << (0100644u << 16) << QByteArray("odd")
            << QByteArray("dir") << int(mode644);
    // Without a mode there is neither a type nor permissions to read; the entry counts as a file
    // with 644.
    QTest::newRow("unix without mode") << QByteArray("plain") << unix << 0u << QByteArray("plain")
                                       << QByteArray("file") << int(mode644);
    QTest::newRow("backslashes kept as stored")
            << QByteArray("a\\b.txt") << dos << 0u << QByteArray("a\\b.txt") << QByteArray("file")
            << int(mode644);
}

void tst_ZipReader::entryKinds()
{
    QFETCH(QByteArray, rawName);
    QFETCH(int, host);
    QFETCH(uint, attributes);
    QFETCH(QByteArray, filePath);
    QFETCH(QByteArray, kind);
    QFETCH(int, permissions);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kinds.zip"));
    QVERIFY(writeOneEntry(path, rawName, ZipWriter::Host(host), attributes));
    ZipReader reader(path);
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QCOMPARE(reader.entries().size(), 1);
    const ZipEntryInfo entry = reader.entries().constFirst();
    QCOMPARE(entry.filePath.toUtf8(), filePath);
    // All three flags are compared in each row, so an entry that claims two kinds at once fails.
    QCOMPARE(entry.isDir, kind == "dir");
    QCOMPARE(entry.isFile, kind == "file");
    QCOMPARE(entry.isSymLink, kind == "link");
    QCOMPARE(int(entry.permissions), permissions);
}

// Info-ZIP's unzip is the reference reader: what ZipWriter makes, it
// unpacks with the same kinds, contents and permissions.
void tst_ZipReader::unzipReadsWhatWeWrite()
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        QSKIP("unzip is not installed (scripts/setup installs it)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    {
        // The block ends the writer's life before unzip opens the file.
        ZipWriter writer(path);
        QVERIFY(writer.addFolder(QStringLiteral("bin"), mode700));
        QVERIFY(writer.addFile(QStringLiteral("bin/tool"), text, mode755));
        QVERIFY(writer.addFile(QStringLiteral("bin/stored.txt"), text, mode444, ZipWriter::Stored));
        ZeroDevice zeros(200000);
        // The length is not known beforehand, as the device is sequential; the writer learns it by
        // reading to the end.
        QVERIFY(writer.addFile(QStringLiteral("zeros.bin"), &zeros));
        QVERIFY(writer.addSymLink(QStringLiteral("tool"), QStringLiteral("bin/tool")));
        QVERIFY(writer.addFile(QStringLiteral("Grüße.txt"), QByteArray("hallo")));
        QVERIFY2(writer.close(), qPrintable(writer.errorString()));
    }
    // The target folder "out" is relative and lands in the temporary folder because run() starts
    // unzip there.
    QVERIFY(run(unzip, { QStringLiteral("-qq"), path, QStringLiteral("-d"), QStringLiteral("out") },
                dir.path()));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QFile tool(out + QStringLiteral("bin/tool"));
    QVERIFY(tool.open(QIODevice::ReadOnly));
    QCOMPARE(tool.readAll(), text);
    QFile stored(out + QStringLiteral("bin/stored.txt"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), text);
    QCOMPARE(QFileInfo(out + QStringLiteral("zeros.bin")).size(), 200000);
    // The link holds the relative text "bin/tool"; symLinkTarget() gives the absolute path it
    // leads to, seen from the link's own folder.
    QCOMPARE(QFileInfo(out + QStringLiteral("tool")).symLinkTarget(),
             out + QStringLiteral("bin/tool"));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("Grüße.txt")));
    QCOMPARE(QFileInfo(out + QStringLiteral("bin/tool")).permissions() & ownerGroupOtherBits,
             mode755 & ownerGroupOtherBits);
    QCOMPARE(QFileInfo(out + QStringLiteral("bin/stored.txt")).permissions() & ownerGroupOtherBits,
             mode444 & ownerGroupOtherBits);
    QCOMPARE(QFileInfo(out + QStringLiteral("bin")).permissions() & ownerGroupOtherBits,
             mode700 & ownerGroupOtherBits);
    // With -t unzip unpacks nothing to disk but reads each entry and checks it against its CRC.
    QVERIFY(run(unzip, { QStringLiteral("-tqq"), path }, dir.path()));
}

// Info-ZIP's zip writes what ordinary packages hold: no folder entries with
// -D, links kept with -y, data descriptors for piped input, and ZIP64
// records with -fz.
void tst_ZipReader::readsInfoZipArchives()
{
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        QSKIP("zip is not installed (scripts/setup installs it)");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tree/sub")));
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "text " + QByteArray::number(i) + '\n';
    QFile file(dir.filePath(QStringLiteral("tree/sub/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(mode755));
    // The target is given as a relative path and stored just so. An archive keeps this text as the
    // data of the link, which is compared below.
    QVERIFY(QFile::link(QStringLiteral("sub/file.txt"), dir.filePath(QStringLiteral("tree/link"))));

    for (const QString &options : { QStringLiteral("-qryD"), QStringLiteral("-qryfz") }) {
        const QString path = dir.filePath(options + QStringLiteral(".zip"));
        QVERIFY(run(zip, { options, path, QStringLiteral("tree") }, dir.path()));
        ZipReader reader(path);
        QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
        // The order in which zip walks the folder isn't fixed, so entries are looked up by path;
        // the index is kept too, since reading goes by index.
        QHash<QString, ZipEntryInfo> byPath;
        QHash<QString, int> indexOf;
        const QVector<ZipEntryInfo> entries = reader.entries();
        for (int i = 0; i < entries.size(); ++i) {
            byPath.insert(entries.at(i).filePath, entries.at(i));
            indexOf.insert(entries.at(i).filePath, i);
        }
        const ZipEntryInfo fileEntry = byPath.value(QStringLiteral("tree/sub/file.txt"));
        QVERIFY(fileEntry.isFile);
        QCOMPARE(fileEntry.size, text.size());
        QCOMPARE(fileEntry.permissions, mode755);
        QCOMPARE(entryData(reader, indexOf.value(QStringLiteral("tree/sub/file.txt"))), text);
        QVERIFY(byPath.value(QStringLiteral("tree/link")).isSymLink);
        QCOMPARE(entryData(reader, indexOf.value(QStringLiteral("tree/link"))),
                 QByteArray("sub/file.txt"));
        // The folder itself has an entry only in the run without -D, which is the one with fz.
        QCOMPARE(byPath.contains(QStringLiteral("tree/sub")),
                 options.contains(QLatin1String("fz")));
    }

    QProcess piped;
    piped.setWorkingDirectory(dir.path());
    // Written to a pipe, zip cannot go back to fill in sizes: it writes
    // them after the data, in data descriptors.
    piped.setStandardOutputFile(dir.filePath(QStringLiteral("piped.zip")));
    // The first dash sends the archive to standard output, the second takes the data from standard
    // input.
    piped.start(zip, { QStringLiteral("-q"), QStringLiteral("-"), QStringLiteral("-") });
    QVERIFY(piped.waitForStarted());
    piped.write(text);
    // Tells zip that its input has ended; without it zip would keep waiting for more and the wait
    // below would run out.
    piped.closeWriteChannel();
    QVERIFY(piped.waitForFinished(30000));
    ZipReader reader(dir.filePath(QStringLiteral("piped.zip")));
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QCOMPARE(reader.entries().size(), 1);
    QCOMPARE(entryData(reader, 0), text);
}

// More entries than the classic end record can count: ZipWriter writes the
// ZIP64 end records, which both readers follow.
void tst_ZipReader::zip64EndRecords()
{
    // The classic record counts entries in 16 bits, up to 65535. These 65546 don't fit: cut to 16
    // bits, the count would read as 10.
    constexpr int count = 0x10000 + 10;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.zip"));
    {
        ZipWriter writer(path);
        for (int i = 0; i < count; ++i) {
            QVERIFY(writer.addFile(QString::number(i), QByteArray::number(i),
                                   ZipWriter::DefaultFilePermissions, ZipWriter::Stored));
        }
        QVERIFY(writer.close());
    }
    ZipReader reader(path);
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QCOMPARE(reader.entries().size(), count);
    QCOMPARE(reader.entries().constLast().filePath, QString::number(count - 1));
    // Name and content are both the entry's number, 65545 for the last, so an entry mixed up with
    // another would show.
    QCOMPARE(entryData(reader, count - 1), QByteArray::number(count - 1));

    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // Stands after the reader's own checks, so those run even where unzip is missing.
    if (unzip.isEmpty())
        QSKIP("unzip is not installed (scripts/setup installs it)");
    QVERIFY(run(unzip, { QStringLiteral("-tqq"), path }, dir.path()));
}

void tst_ZipReader::entryNames_data()
{
    QTest::addColumn<QByteArray>("rawName");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("extraFields");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<int>("host");

    const int utf8 = 0x0800;
    const QString german = QStringLiteral("Übung/Straße.txt");
    const QByteArray germanUtf8 = german.toUtf8();
    QTest::newRow("ascii") << QByteArray("bin/readme.txt") << 0 << QByteArray()
                           << QStringLiteral("bin/readme.txt") << int(ZipWriter::MsDos);
    // As Windows' compressed folders write German names.
    QTest::newRow("code page 437") << QByteArray("\x9a"
                                                 "bung/Stra\xe1"
                                                 "e.txt")
                                   << 0 << QByteArray() << german << int(ZipWriter::MsDos);
    QTest::newRow("code page 437 upper half")
            << QByteArray("\x80\x94\xa4\xb0\xe0\xfb\xff") << 0 << QByteArray()
            << QStringLiteral("Çöñ░α√\u00a0") << int(ZipWriter::MsDos);
    QTest::newRow("utf-8 by flag")
            << germanUtf8 << utf8 << QByteArray() << german << int(ZipWriter::MsDos);
    QTest::newRow("utf-8 bytes without the flag")
            << germanUtf8 << 0 << QByteArray() << QStringLiteral("├£bung/Stra├ƒe.txt")
            << int(ZipWriter::MsDos);
    QTest::newRow("unicode path field")
            << QByteArray("Stra?e.txt") << 0
            << unicodePathField("Stra?e.txt", QStringLiteral("Straße.txt"))
            << QStringLiteral("Straße.txt") << int(ZipWriter::MsDos);
    QTest::newRow("unicode path field after another field")
            << QByteArray("Stra?e.txt") << 0
            << extraField(0x5455, QByteArray(5, '\0'))
                    + unicodePathField("Stra?e.txt", QStringLiteral("Straße.txt"))
            << QStringLiteral("Straße.txt") << int(ZipWriter::MsDos);
    QTest::newRow("unicode path field over the flag")
            << QByteArray("Strasse.txt") << utf8
            << unicodePathField("Strasse.txt", QStringLiteral("Straße.txt"))
            << QStringLiteral("Straße.txt") << int(ZipWriter::MsDos);
    // A tool renamed the entry without knowing the field.
    QTest::newRow("stale unicode path field")
            << QByteArray("Stra\xe1"
                          "e.txt")
            << 0 << unicodePathField("Strasse.txt", QStringLiteral("Anders.txt"))
            << QStringLiteral("Straße.txt") << int(ZipWriter::MsDos);

    // Unix zippers (macOS's Archive Utility) write UTF-8 without the flag;
    // what is no valid UTF-8 stays code page 437 there too.
    const int unix = int(ZipWriter::Unix);
    QTest::newRow("utf-8 bytes without the flag from unix")
            << germanUtf8 << 0 << QByteArray() << german << unix;
    QTest::newRow("ascii from unix") << QByteArray("bin/readme.txt") << 0 << QByteArray()
                                     << QStringLiteral("bin/readme.txt") << unix;
    QTest::newRow("code page 437 from unix") << QByteArray("\x9a"
                                                           "bung/Stra\xe1"
                                                           "e.txt")
                                             << 0 << QByteArray() << german << unix;
    QTest::newRow("overlong utf-8 from unix")
            << QByteArray("a\xc0\xaf") << 0 << QByteArray() << QStringLiteral("a└»") << unix;
    QTest::newRow("utf-16 surrogate as utf-8 from unix")
            << QByteArray("\xed\xa0\x80") << 0 << QByteArray() << QStringLiteral("φáÇ") << unix;
    QTest::newRow("utf-8 cut short from unix")
            << QByteArray("Stra\xc3") << 0 << QByteArray() << QStringLiteral("Stra├") << unix;
    QTest::newRow("utf-8 by flag from unix")
            << germanUtf8 << utf8 << QByteArray() << german << unix;
    QTest::newRow("unicode path field from unix") << QByteArray("Stra\xc3\xa4"
                                                                "e.txt")
                                                  << 0
                                                  << unicodePathField("Stra\xc3\xa4"
                                                                      "e.txt",
                                                                      QStringLiteral("Straße.txt"))
                                                  << QStringLiteral("Straße.txt") << unix;
}

// Names are read as the format says: code page 437 without the UTF-8 flag,
// UTF-8 with it, and Info-ZIP's Unicode path where it still matches; a name
// made on Unix is UTF-8 when it is valid UTF-8.
void tst_ZipReader::entryNames()
{
    QFETCH(QByteArray, rawName);
    QFETCH(int, flags);
    QFETCH(QByteArray, extraFields);
    QFETCH(QString, filePath);
    QFETCH(int, host);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.zip"));
    QVERIFY(writeOneEntry(path, rawName, ZipWriter::Host(host),
                          host == ZipWriter::Unix ? quint32(0100644) << 16 : 0x20, quint16(flags),
                          extraFields));
    ZipReader reader(path);
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QCOMPARE(reader.entries().constFirst().filePath, filePath);
    QCOMPARE(entryData(reader, 0), QByteArray("x"));
}

void tst_ZipReader::prefixedArchives_data()
{
    QTest::addColumn<QStringList>("zipOptions"); // empty: written by ZipWriter
    QTest::addColumn<bool>("piped");
    QTest::addColumn<int>("prefixSize");
    QTest::addColumn<bool>("adjusted");
    QTest::addColumn<QStringList>("names");

    const QStringList ours { QStringLiteral("file.txt"), QStringLiteral("stored.txt") };
    const QStringList file { QStringLiteral("file.txt") };
    // The name zip gives to an entry that it reads from standard input.
    const QStringList stdinEntry { QStringLiteral("-") };
    const QStringList quiet { QStringLiteral("-q") };
    const QStringList zip64 { QStringLiteral("-qfz") };
    // The offsets in the archive count from its own start. With 4096 bytes in front each is 4096
    // too small as a position in the file, and the reader has to find that difference itself.
    QTest::newRow("ours") << QStringList() << false << 4096 << false << ours;
    QTest::newRow("ours, one byte") << QStringList() << false << 1 << false << ours;
    QTest::newRow("zip") << quiet << false << 4096 << false << file;
    QTest::newRow("zip64 records") << zip64 << false << 4096 << false << file;
    // Written to a pipe, zip puts the sizes after the data, in data
    // descriptors, ZIP64 ones with -fz.
    QTest::newRow("data descriptors") << quiet << true << 4096 << false << stdinEntry;
    QTest::newRow("zip64 data descriptors") << zip64 << true << 4096 << false << stdinEntry;
    // zip -A moves the offsets to count from the file's start instead.
    QTest::newRow("offsets adjusted") << quiet << false << 4096 << true << file;
}

// An archive with data before it (a self-extracting program's stub) is read
// where it really starts, as unzip reads it.
void tst_ZipReader::prefixedArchives()
{
    QFETCH(QStringList, zipOptions);
    QFETCH(bool, piped);
    QFETCH(int, prefixSize);
    QFETCH(bool, adjusted);
    QFETCH(QStringList, names);

    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    // Rows written by ZipWriter run even where zip is not installed.
    if (!zipOptions.isEmpty() && zip.isEmpty())
        QSKIP("zip is not installed (scripts/setup installs it)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "text " + QByteArray::number(i) + '\n';
    if (zipOptions.isEmpty()) {
        ZipWriter writer(path);
        QVERIFY(writer.addFile(QStringLiteral("file.txt"), text));
        QVERIFY(writer.addFile(QStringLiteral("stored.txt"), text,
                               ZipWriter::DefaultFilePermissions, ZipWriter::Stored));
        QVERIFY(writer.close());
    } else if (piped) {
        QProcess process;
        process.setStandardOutputFile(path);
        process.start(zip, zipOptions + QStringList { QStringLiteral("-"), QStringLiteral("-") });
        QVERIFY(process.waitForStarted());
        process.write(text);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000) && process.exitCode() == 0);
    } else {
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QVERIFY(run(zip, zipOptions + QStringList { path, QStringLiteral("file.txt") },
                    dir.path()));
    }
    // Comes after the archive is finished and closed, and before zip -A, which needs the leading
    // bytes in place to count them in.
    QVERIFY(prefix(path, prefixSize));
    if (adjusted)
        QVERIFY(run(zip, { QStringLiteral("-qA"), path }, dir.path()));

    ZipReader reader(path);
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QStringList read;
    for (int i = 0; i < reader.entries().size(); ++i) {
        read.append(reader.entries().at(i).filePath);
        // Each entry, in each kind of archive, was made from the same text.
        QCOMPARE(entryData(reader, i), text);
    }
    // Compares the order too, which has to be the order of writing.
    QCOMPARE(read, names);
}

void tst_ZipReader::failedWriteIsAnError()
{
    // A Linux device that takes no data: each write to it fails as on a full disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    {
        ZipWriter writer(path);
        ZeroDevice zeros(1 << 20);
        QVERIFY(writer.addFile(QStringLiteral("zeros.bin"), &zeros));
        QVERIFY(writer.close());
    }
    ZipReader reader(path);
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so that the write itself fails. With QFile's buffer a write could seem to
    // succeed and the error come up only when the buffer is flushed.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QVERIFY(!reader.extractEntry(0, &full));
    // The message has to begin with the entry's name and blame the writing, not the reading of the
    // archive.
    QVERIFY2(reader.errorString().startsWith(QLatin1String("zeros.bin: cannot write")),
             qPrintable(reader.errorString()));
}

// A deflated entry far larger than the memory the reader and writer use:
// both stream it in chunks.
void tst_ZipReader::largeEntryStreams()
{
    constexpr qint64 size = 256ll << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.zip"));
    QVERIFY(resetPeakResidentBytes());
    const qint64 peakBefore = peakResidentBytes();
    QVERIFY(peakBefore > 0);
    {
        ZipWriter writer(path);
        ZeroDevice zeros(size);
        QVERIFY(writer.addFile(QStringLiteral("large.bin"), &zeros));
        QVERIFY(writer.close());
    }
    ZipReader reader(path);
    QVERIFY2(reader.isReadable(), qPrintable(reader.errorString()));
    QCOMPARE(reader.entries().constFirst().size, size);
    CountingDevice sink;
    QVERIFY2(reader.extractEntry(0, &sink), qPrintable(reader.errorString()));
    QCOMPARE(sink.count, size);
    QVERIFY(peakResidentBytes() - peakBefore < (32 << 20));
}

QTEST_GUILESS_MAIN(tst_ZipReader)
#include "tst_zipreader.moc"
