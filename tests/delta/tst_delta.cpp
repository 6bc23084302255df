// The delta format on real files: what the writer writes, the applier
// makes byte for byte from an installed base; zstd's own tool reads the
// patches; and a list or patch that would write elsewhere, fill the disk or
// make something else than it says is refused with nothing outside the
// destination touched.
#include "archive/extractarchive.h"
#include "archive/zipreader.h"
#include "archive/zipwriter.h"
#include "delta/deltaapplier.h"
#include "delta/deltalist.h"
#include "delta/deltawriter.h"
#include "delta/makepatch.h"
#include "files/lockedfile.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file of some size that changes in a few places between versions.
QByteArray program(int change)
{
    QByteArray data;
    for (int i = 0; i < 50000; ++i)
        data += QByteArray::number(i * 2654435761u % 1000003) + '\n';
    data.replace(data.size() / 3, 8, QByteArray::number(10000000 + change));
    return data;
}

// Every file, folder and link below folder: "f <content>", "d", "l <target>".
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString path = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            tree.insert(path,
                        "l "
                                + QFile::encodeName(
                                        QDir(info.path()).relativeFilePath(info.symLinkTarget())));
        else if (info.isDir())
            tree.insert(path, "d");
        else
            tree.insert(path, "f " + readAll(info.filePath()));
    }
    return tree;
}

bool writePackage(const QString &path, const QMap<QString, QByteArray> &files,
                  const QStringList &folders, const QMap<QString, QString> &links)
{
    ZipWriter writer(path);
    for (const QString &folder : folders) {
        if (!writer.addFolder(folder))
            return false;
    }
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (!writer.addFile(file.key(), file.value()))
            return false;
    }
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        if (!writer.addSymLink(link.key(), link.value()))
            return false;
    }
    return writer.close();
}

} // namespace

class TestDelta : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void makesTheNewVersionFromTheBase();
    void zstdReadsThePatch();
    void refusedDeltas_data();
    void refusedDeltas();
    void patchAgainstAShorterBase();
    void baseFileThatIsALink_data();
    void baseFileThatIsALink();
    void patchKeepsLittleInMemory();

private:
    QString path(const QString &relative) const { return m_scratch->filePath(relative); }
    // Installs the package (base.zip) as 1.0.0 and gives its installed file
    // list.
    Delta::Base installBase(const QString &package = QStringLiteral("base.zip"));
    bool apply(const QString &deltaPath, const Delta::Base &base, QString *reason,
               QList<ExtractedFile> *files = nullptr);
    // Writes changed.zip: delta.zip with its list changed.
    void writeChangedDelta(const std::function<void(QJsonArray *entries)> &change);

    std::unique_ptr<QTemporaryDir> m_scratch;
};

void TestDelta::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    QMap<QString, QByteArray> files { { QStringLiteral("Quarv.exe"), program(1) },
                                      { QStringLiteral("docs/readme.txt"), "1.0.0" },
                                      { QStringLiteral("docs/gone.txt"), "only in 1.0.0" } };
    for (int i = 0; i < 20; ++i)
        files.insert(QStringLiteral("data/%1.txt").arg(i), QByteArray::number(i).repeated(500));
    QVERIFY(writePackage(path(QStringLiteral("base.zip")), files,
                         { QStringLiteral("docs"), QStringLiteral("data") },
                         { { QStringLiteral("docs/latest.txt"), QStringLiteral("readme.txt") } }));
    files.remove(QStringLiteral("docs/gone.txt"));
    files.insert(QStringLiteral("Quarv.exe"), program(2));
    files.insert(QStringLiteral("docs/readme.txt"), "1.1.0");
    files.insert(QStringLiteral("plugins/new.dll"), "new in 1.1.0");
    QVERIFY(writePackage(
            path(QStringLiteral("new.zip")), files,
            { QStringLiteral("docs"), QStringLiteral("data"), QStringLiteral("empty") },
            { { QStringLiteral("docs/latest.txt"), QStringLiteral("readme.txt") } }));
    QString reason;
    QVERIFY2(Delta::writeDelta(path(QStringLiteral("base.zip")), QStringLiteral("1.0.0"),
                               path(QStringLiteral("new.zip")), QStringLiteral("1.1.0"),
                               path(QStringLiteral("delta.zip")), &reason, nullptr, 3),
             qPrintable(reason));
}

Delta::Base TestDelta::installBase(const QString &packageName)
{
    Delta::Base base { QStringLiteral("1.0.0"), path(QStringLiteral("root/1.0.0")), {} };
    QString reason;
    LockedFile package(path(packageName));
    if (!package.open(QIODevice::ReadOnly)
        || !extractArchive(&package, base.folder, {}, &reason, &base.files))
        qWarning("cannot install the base: %s", qPrintable(reason));
    return base;
}

bool TestDelta::apply(const QString &deltaPath, const Delta::Base &base, QString *reason,
                      QList<ExtractedFile> *files)
{
    LockedFile delta(deltaPath);
    if (!delta.open(QIODevice::ReadOnly)) {
        *reason = delta.errorString();
        return false;
    }
    return Delta::applyDelta(&delta, base, QStringLiteral("1.1.0"),
                             path(QStringLiteral("root/.staging-1.1.0")), {}, reason, files);
}

void TestDelta::makesTheNewVersionFromTheBase()
{
    const Delta::Base base = installBase();
    QString reason;
    QList<ExtractedFile> files;
    QVERIFY2(apply(path(QStringLiteral("delta.zip")), base, &reason, &files), qPrintable(reason));
    QVERIFY(extractArchive(path(QStringLiteral("new.zip")), path(QStringLiteral("expected")), {}));
    const QMap<QString, QByteArray> made = treeOf(path(QStringLiteral("root/.staging-1.1.0")));
    const QMap<QString, QByteArray> expected = treeOf(path(QStringLiteral("expected")));
    QCOMPARE(made.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(made.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(files.size(), 23);
    // The program changed in one place: it travels as a small patch.
    const qint64 deltaSize = QFileInfo(path(QStringLiteral("delta.zip"))).size();
    QVERIFY2(deltaSize < program(2).size() / 20, qPrintable(QString::number(deltaSize)));
}

void TestDelta::zstdReadsThePatch()
{
    const QByteArray base = program(1);
    const QByteArray target = program(2);
    const QByteArray patch = Delta::makePatch(base, target, 3);
    QVERIFY(!patch.isEmpty());
    QVERIFY(writeAll(path(QStringLiteral("old")), base));
    QVERIFY(writeAll(path(QStringLiteral("patch.zst")), patch));
    QProcess zstd;
    zstd.start(QStringLiteral("zstd"),
               { QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("--long=29"),
                 QStringLiteral("--patch-from=") + path(QStringLiteral("old")),
                 path(QStringLiteral("patch.zst")), QStringLiteral("-o"),
                 path(QStringLiteral("new")) });
    QVERIFY(zstd.waitForFinished(30000));
    QCOMPARE(zstd.exitCode(), 0);
    QCOMPARE(readAll(path(QStringLiteral("new"))), target);
}

// What a test does to the delta's list or its entries before applying.
using ListChange = std::function<void(QJsonArray *entries)>;
Q_DECLARE_METATYPE(ListChange)

namespace {

// The index of the list entry with that path.
int entryAt(const QJsonArray &entries, const QString &path)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).toObject().value(QStringLiteral("path")).toString() == path)
            return i;
    }
    return -1;
}

ListChange setValue(const QString &path, const QString &key, const QJsonValue &value)
{
    return [=](QJsonArray *entries) {
        const int index = entryAt(*entries, path);
        QJsonObject entry = entries->at(index).toObject();
        entry.insert(key, value);
        entries->replace(index, entry);
    };
}

ListChange append(const QJsonObject &entry)
{
    return [=](QJsonArray *entries) {
        entries->append(entry);
    };
}

} // namespace

void TestDelta::refusedDeltas_data()
{
    QTest::addColumn<ListChange>("change");
    QTest::addColumn<QString>("reason");
    const QJsonObject escaping { { QStringLiteral("path"), QStringLiteral("../outside.txt") },
                                 { QStringLiteral("type"), QStringLiteral("folder") },
                                 { QStringLiteral("mode"), 493 } };
    QTest::newRow("a path that leaves") << append(escaping) << QStringLiteral("inside the folder");
    QTest::newRow("an absolute path")
            << setValue(QStringLiteral("docs/readme.txt"), QStringLiteral("path"),
                        QStringLiteral("/tmp/readme.txt"))
            << QStringLiteral("inside the folder");
    QTest::newRow("a link that leaves")
            << setValue(QStringLiteral("docs/latest.txt"), QStringLiteral("target"),
                        QStringLiteral("../../outside"))
            << QStringLiteral("the link leads outside the folder");
    QTest::newRow("an entry below a link")
            << append({ { QStringLiteral("path"), QStringLiteral("docs/latest.txt/x") },
                        { QStringLiteral("type"), QStringLiteral("folder") },
                        { QStringLiteral("mode"), 493 } })
            << QStringLiteral("below a link");
    QTest::newRow("two names in different case")
            << append({ { QStringLiteral("path"), QStringLiteral("DOCS") },
                        { QStringLiteral("type"), QStringLiteral("folder") },
                        { QStringLiteral("mode"), 493 } })
            << QStringLiteral("letter case");
    QTest::newRow("a device name")
            << setValue(QStringLiteral("docs/readme.txt"), QStringLiteral("path"),
                        QStringLiteral("docs/con.txt"))
            << QStringLiteral("con.txt");
    QTest::newRow("a digest that is no digest")
            << setValue(QStringLiteral("Quarv.exe"), QStringLiteral("sha512"), QStringLiteral("ab"))
            << QStringLiteral("128 hex digits");
    QTest::newRow("a patch larger than its file")
            << setValue(QStringLiteral("Quarv.exe"), QStringLiteral("size"), 100)
            << QStringLiteral("the patch makes more than 100 bytes");
    const int programSize = program(2).size();
    QTest::newRow("a patch one byte larger than its file")
            << setValue(QStringLiteral("Quarv.exe"), QStringLiteral("size"), programSize - 1)
            << QStringLiteral("the patch makes more than %1 bytes").arg(programSize - 1);
    QTest::newRow("a patch smaller than its file")
            << setValue(QStringLiteral("Quarv.exe"), QStringLiteral("size"), programSize + 1)
            << QStringLiteral("'Quarv.exe' as made from the delta (%1 bytes) is not the file of "
                              "the delta's list (%2 bytes)")
                       .arg(programSize)
                       .arg(programSize + 1);
    QTest::newRow("a whole file the list lies about")
            << setValue(QStringLiteral("plugins/new.dll"), QStringLiteral("sha512"),
                        QString(128, QLatin1Char('a')))
            << QStringLiteral("is not the file of the delta's list");
    QTest::newRow("an unchanged file of another base") << setValue(
            QStringLiteral("data/3.txt"), QStringLiteral("sha512"), QString(128, QLatin1Char('b')))
                                                       << QStringLiteral("made for another base");
    QTest::newRow("a patch against another base")
            << setValue(QStringLiteral("Quarv.exe"), QStringLiteral("base_sha512"),
                        QString(128, QLatin1Char('c')))
            << QStringLiteral("made for another base");
}

void TestDelta::writeChangedDelta(const ListChange &change)
{
    LockedFile delta(path(QStringLiteral("delta.zip")));
    QVERIFY(delta.open(QIODevice::ReadOnly));
    ZipReader reader(&delta);
    ZipWriter writer(path(QStringLiteral("changed.zip")));
    const QVector<ZipEntryInfo> entries = reader.entries();
    for (int i = 0; i < entries.size(); ++i) {
        QByteArray data;
        QVERIFY(reader.readEntry(i, 1 << 24, &data));
        if (entries.at(i).filePath == QLatin1String(Delta::listEntryName)) {
            QJsonObject list = QJsonDocument::fromJson(data).object();
            QJsonArray listed = list.value(QStringLiteral("entries")).toArray();
            change(&listed);
            list.insert(QStringLiteral("entries"), listed);
            data = QJsonDocument(list).toJson();
        }
        QVERIFY(writer.addFile(entries.at(i).filePath, data));
    }
    QVERIFY(writer.close());
}

void TestDelta::refusedDeltas()
{
    QFETCH(ListChange, change);
    QFETCH(QString, reason);
    const Delta::Base base = installBase();
    const QMap<QString, QByteArray> before = treeOf(path(QString()));

    // The delta's list changed, its other entries as they were.
    writeChangedDelta(change);
    if (QTest::currentTestFailed())
        return;
    QString why;
    QVERIFY(!apply(path(QStringLiteral("changed.zip")), base, &why));
    QVERIFY2(why.contains(reason), qPrintable(why));
    // Nothing changed outside the staging folder.
    QMap<QString, QByteArray> after = treeOf(path(QString()));
    for (auto it = after.begin(); it != after.end();) {
        if (it.key().startsWith(QLatin1String("root/.staging-1.1.0"))
            || it.key() == QLatin1String("changed.zip"))
            it = after.erase(it);
        else
            ++it;
    }
    QCOMPARE(after, before);
}

// The base file is half as long as the one the patch was made against, and
// the lists agree with it: the patch refers to bytes the base lacks, which
// is refused, never read.
void TestDelta::patchAgainstAShorterBase()
{
    Delta::Base base = installBase();
    const QByteArray half = program(1).left(program(1).size() / 2);
    QVERIFY(writeAll(base.folder + QStringLiteral("/Quarv.exe"), half));
    const QByteArray digest = QCryptographicHash::hash(half, QCryptographicHash::Sha512);
    for (ExtractedFile &file : base.files) {
        if (file.path == QLatin1String("Quarv.exe"))
            file = { file.path, half.size(), digest };
    }
    writeChangedDelta(setValue(QStringLiteral("Quarv.exe"), QStringLiteral("base_sha512"),
                               QString::fromLatin1(digest.toHex())));
    if (QTest::currentTestFailed())
        return;
    QString why;
    QVERIFY(!apply(path(QStringLiteral("changed.zip")), base, &why));
    QVERIFY2(why.startsWith(QLatin1String("the patch of 'Quarv.exe' does not apply")),
             qPrintable(why));
}

void TestDelta::baseFileThatIsALink_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("an unchanged file") << QStringLiteral("data/3.txt");
    QTest::newRow("a patched file") << QStringLiteral("Quarv.exe");
}

// A base file with its content, but as a link to a file elsewhere, is not
// read through the link.
void TestDelta::baseFileThatIsALink()
{
    QFETCH(QString, file);
    const Delta::Base base = installBase();
    const QString installed = base.folder + QLatin1Char('/') + file;
    const QString outside = path(QStringLiteral("outside/") + QFileInfo(file).fileName());
    QVERIFY(QDir().mkpath(path(QStringLiteral("outside"))));
    QVERIFY(QFile::rename(installed, outside));
    QVERIFY(QFile::link(outside, installed));
    const QByteArray content = readAll(outside);

    QString why;
    QVERIFY(!apply(path(QStringLiteral("delta.zip")), base, &why));
    QCOMPARE(why,
             QStringLiteral("cannot open the base file '%1' of 1.0.0 (error 4395)").arg(file));
    QCOMPARE(readAll(outside), content);
}

namespace {

// The peak of this process's resident memory is its current size again
// (Linux's clear_refs).
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 memoryKib(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// A patch of a large file takes little of the process's memory: neither the
// base nor the file made, nor zstd's window over both, is held in it.
void TestDelta::patchKeepsLittleInMemory()
{
    constexpr int size = 32 * 1024 * 1024;
    {
        QByteArray data;
        data.reserve(size + 64);
        for (quint32 i = 0; data.size() < size; ++i)
            data += QByteArray::number(i * 2654435761u) + '\n';
        data.truncate(size);
        QVERIFY(writePackage(path(QStringLiteral("big-1.0.0.zip")),
                             { { QStringLiteral("big.bin"), data } }, {}, {}));
        for (int offset = 1000000; offset < size; offset += 7000000)
            data.replace(offset, 12, "rebuilt part");
        QVERIFY(writePackage(path(QStringLiteral("big-1.1.0.zip")),
                             { { QStringLiteral("big.bin"), data } }, {}, {}));
    }
    QString reason;
    QVERIFY2(Delta::writeDelta(path(QStringLiteral("big-1.0.0.zip")), QStringLiteral("1.0.0"),
                               path(QStringLiteral("big-1.1.0.zip")), QStringLiteral("1.1.0"),
                               path(QStringLiteral("big-delta.zip")), &reason, nullptr, 1),
             qPrintable(reason));
    const Delta::Base base = installBase(QStringLiteral("big-1.0.0.zip"));
    QVERIFY(QFileInfo(path(QStringLiteral("big-delta.zip"))).size() < 100000);

    QVERIFY(resetPeakMemory());
    const qint64 before = memoryKib("VmRSS");
    QVERIFY(apply(path(QStringLiteral("big-delta.zip")), base, &reason));
    const qint64 growth = memoryKib("VmHWM") - before;
    // A window over both files alone would be 64 MiB.
    QVERIFY2(before > 0 && growth < 20 * 1024, qPrintable(QString::number(growth)));
    QVERIFY(extractArchive(path(QStringLiteral("big-1.1.0.zip")), path(QStringLiteral("expected")),
                           {}));
    QVERIFY(readAll(path(QStringLiteral("root/.staging-1.1.0/big.bin")))
            == readAll(path(QStringLiteral("expected/big.bin"))));
}

QTEST_GUILESS_MAIN(TestDelta)
#include "tst_delta.moc"
