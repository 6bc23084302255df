// Updates through a delta, with the real installer against quarv-devserver:
// 1.0.0 installed, 1.1.0 published with a delta from it. The update takes
// the delta alone; every way a delta can fail ends in the full package in
// the same run, 1.1.0 installed byte for byte and the reason in the log.
#include "tests/e2e/endtoendfixture.h"

#include "archive/zipreader.h"
#include "archive/zipwriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QtTest>

namespace {

const QString deltaName = QStringLiteral("quarv-1.1.0-x86-from-1.0.0.zip");
const QString deltaRequest = QStringLiteral("/setup/") + deltaName;
const QString packageRequest = QStringLiteral("GET /setup/quarv-1.1.0-x86.zip ");
const QString library = QStringLiteral("bin/library.dll");

// A library of some size in which 1.1.0 changes a few bytes: patched, not
// sent whole.
QByteArray libraryOf(const QString &version)
{
    QByteArray data;
    for (int i = 0; i < 20000; ++i)
        data += QByteArray::number(i * 7919 % 100003) + ' ';
    data.replace(data.size() / 2, 5, version.toUtf8());
    return data;
}

// Every file below folder with its content, by relative path.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// The delta's entries rewritten by change (name, data), written anew.
bool rewriteZip(const QString &path,
                const std::function<void(const QString &name, QByteArray *data)> &change)
{
    QList<QPair<QString, QByteArray>> entries;
    {
        ZipReader reader(path);
        const QVector<ZipEntryInfo> infos = reader.entries();
        for (int i = 0; i < infos.size(); ++i) {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            if (!reader.extractEntry(i, &buffer))
                return false;
            change(infos.at(i).filePath, &data);
            entries.append({ infos.at(i).filePath, data });
        }
    }
    ZipWriter writer(path);
    for (const auto &entry : entries) {
        if (!writer.addFile(entry.first, entry.second))
            return false;
    }
    return writer.close();
}

} // namespace

class TestDeltaUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void updatesThroughTheDeltaAlone();
    void fallsBackToTheFullPackage_data();
    void fallsBackToTheFullPackage();

private:
    QString machinePath(const QString &relative) const { return m_fixture->machinePath(relative); }
    QString versionFolder(const QString &version) const
    {
        return machinePath(installRootPath + QLatin1Char('/') + version);
    }
    // 1.0.0 installed; 1.1.0 published with a delta from the package of
    // deltaBase (default: the published 1.0.0).
    void installAndPublish(const QStringList &serverOptions, const QString &deltaBase = {});
    // The delta's manifest entry changed, and the delta file to match.
    void setDeltaEntry(const QString &key, const QJsonValue &value);
    void changeDelta(const std::function<void(const QString &name, QByteArray *data)> &change);
    void checkInstalled110();

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestDeltaUpdate::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
}

void TestDeltaUpdate::cleanup()
{
    m_fixture.reset();
}

void TestDeltaUpdate::installAndPublish(const QStringList &serverOptions, const QString &deltaBase)
{
    QVERIFY(m_fixture->startServer(serverOptions));
    for (const QString &version : { QStringLiteral("1.0.0"), QStringLiteral("1.1.0") }) {
        QVERIFY(writeFile(m_fixture->applicationFolder(version) + QLatin1Char('/') + library,
                          libraryOf(version)));
    }
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), 30));
    const InstallerRun first = m_fixture->runInstaller();
    QVERIFY2(first.ended, qPrintable(first.log));
    m_fixture->addPublishOptions(
            { QStringLiteral("--delta-from"),
              deltaBase.isEmpty() ? m_fixture->packagePath(QStringLiteral("1.0.0")) : deltaBase });
    // Data files 5 to 34: 25 unchanged, 5 new, 5 gone.
    QVERIFY(m_fixture->publish(QStringLiteral("1.1.0"), 30, 5));
    QVERIFY(QFileInfo::exists(QFileInfo(m_fixture->manifestPath()).dir().filePath(deltaName)));
}

void TestDeltaUpdate::checkInstalled110()
{
    QVERIFY(!QFileInfo::exists(versionFolder(QStringLiteral("1.0.0"))));
    QMap<QString, QByteArray> installed = filesBelow(versionFolder(QStringLiteral("1.1.0")));
    QVERIFY(installed.remove(QStringLiteral("package.json")) == 1);
    const QMap<QString, QByteArray> published
            = filesBelow(m_fixture->applicationFolder(QStringLiteral("1.1.0")));
    QCOMPARE(installed.keys(), published.keys());
    for (auto file = published.cbegin(); file != published.cend(); ++file)
        QVERIFY2(installed.value(file.key()) == file.value(), qPrintable(file.key()));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.1.0"));
}

void TestDeltaUpdate::setDeltaEntry(const QString &key, const QJsonValue &value)
{
    QJsonObject manifest = QJsonDocument::fromJson(readFile(m_fixture->manifestPath())).object();
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject package = files.at(0).toObject();
    QJsonArray deltas = package.value(QStringLiteral("deltas")).toArray();
    QJsonObject delta = deltas.at(0).toObject();
    delta.insert(key, value);
    deltas.replace(0, delta);
    package.insert(QStringLiteral("deltas"), deltas);
    files.replace(0, package);
    QVERIFY(m_fixture->setManifestValue(QStringLiteral("product_files"), files));
}

void TestDeltaUpdate::changeDelta(
        const std::function<void(const QString &name, QByteArray *data)> &change)
{
    const QString path = QFileInfo(m_fixture->manifestPath()).dir().filePath(deltaName);
    QVERIFY(rewriteZip(path, change));
    const QByteArray data = readFile(path);
    setDeltaEntry(QStringLiteral("checksums"),
                  QJsonObject { { QStringLiteral("sha512"),
                                  QString::fromLatin1(
                                          QCryptographicHash::hash(data, QCryptographicHash::Sha512)
                                                  .toHex()) } });
    setDeltaEntry(QStringLiteral("size"), double(data.size()));
}

void TestDeltaUpdate::updatesThroughTheDeltaAlone()
{
    installAndPublish({});
    // The library travels as a patch, the unchanged files not at all.
    ZipReader delta(QFileInfo(m_fixture->manifestPath()).dir().filePath(deltaName));
    QStringList names;
    for (const ZipEntryInfo &entry : delta.entries())
        names.append(entry.filePath);
    QVERIFY2(names.contains(QStringLiteral("patch/") + library),
             qPrintable(names.join(QLatin1Char(' '))));
    QVERIFY(!names.contains(QStringLiteral("whole/data/0/5.txt")));
    const InstallerRun run = m_fixture->runInstaller({ QStringLiteral("update") });
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("files from the delta")), qPrintable(run.log));
    const QString requests = m_fixture->serverLog();
    QVERIFY2(requests.contains(QStringLiteral("GET ") + deltaRequest + QStringLiteral(" 200")),
             qPrintable(requests));
    QVERIFY2(!requests.contains(packageRequest), qPrintable(requests));
    checkInstalled110();
    // The new version's own file list, for the next delta.
    const QJsonObject document
            = QJsonDocument::fromJson(readFile(versionFolder(QStringLiteral("1.1.0"))
                                               + QStringLiteral("/package.json")))
                      .object();
    QCOMPARE(document.value(QStringLiteral("files")).toArray().size(),
             filesBelow(m_fixture->applicationFolder(QStringLiteral("1.1.0"))).size());
}

enum class Fault {
    None,
    WrongDigest,
    UnchangedBaseFileChanged,
    PatchedBaseFileChanged,
    BaseFileMissing,
    AnotherBase,
    PatchDoesNotApply,
    ListLies,
    ViewsRefused,
};
Q_DECLARE_METATYPE(Fault)

void TestDeltaUpdate::fallsBackToTheFullPackage_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("delta 404") << QStringList { QStringLiteral("--status"),
                                                QStringLiteral("404:*:") + deltaRequest }
                               << Fault::None << QStringLiteral("HTTP status 404");
    QTest::newRow("delta cut short")
            << QStringList { QStringLiteral("--drop"), QStringLiteral("300:*:") + deltaRequest }
            << Fault::None << QStringLiteral("its download failed");
    QTest::newRow("wrong digest") << QStringList() << Fault::WrongDigest
                                  << QStringLiteral("its digest does not match");
    QTest::newRow("unchanged base file changed")
            << QStringList() << Fault::UnchangedBaseFileChanged
            << QStringLiteral("'data/0/5.txt' of 1.0.0 has changed since it was installed");
    QTest::newRow("patched base file changed")
            << QStringList() << Fault::PatchedBaseFileChanged
            << QStringLiteral("'bin/library.dll' of 1.0.0 has changed since it was installed");
    // A missing file makes the version incomplete: no delta starts from it.
    QTest::newRow("base file missing") << QStringList() << Fault::BaseFileMissing
                                       << QStringLiteral("No delta from an installed version");
    QTest::newRow("delta built against another base")
            << QStringList() << Fault::AnotherBase
            << QStringLiteral("the delta was made for another base");
    QTest::newRow("patch does not apply") << QStringList() << Fault::PatchDoesNotApply
                                          << QStringLiteral("the patch of 'bin/library.dll'");
    QTest::newRow("a list that lies") << QStringList() << Fault::ListLies
                                      << QStringLiteral("is not the file of the delta's list");
    // A 32-bit process whose address space has no room for the files.
    QTest::newRow("files cannot be mapped")
            << QStringList() << Fault::ViewsRefused
            << QStringLiteral("cannot map the base file 'Quarv.exe' of 1.0.0 (error 8)");
}

void TestDeltaUpdate::fallsBackToTheFullPackage()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    QString otherBase;
    if (fault == Fault::AnotherBase) {
        // 1.0.0 as another build made it: the library differs.
        const QString folder = m_fixture->scratchPath(QStringLiteral("other-1.0.0"));
        QVERIFY(writeFile(folder + QStringLiteral("/Quarv.exe"), "other"));
        QVERIFY(writeFile(folder + QLatin1Char('/') + library, libraryOf(QStringLiteral("0.9.9"))));
        QProcess publisher;
        publisher.start(QStringLiteral(QUARV_PUBLISH_BINARY),
                        { QStringLiteral("init"), folder, QStringLiteral("--version"),
                          QStringLiteral("1.0.0"), QStringLiteral("--manifest"),
                          m_fixture->scratchPath(QStringLiteral("other/package.json")),
                          QStringLiteral("--base-url"), QStringLiteral("https://example.com") });
        QVERIFY(publisher.waitForFinished(30000) && publisher.exitCode() == 0);
        otherBase = m_fixture->scratchPath(QStringLiteral("other/quarv-1.0.0-x86.zip"));
    }
    installAndPublish(serverOptions, otherBase);
    const QString base = versionFolder(QStringLiteral("1.0.0"));
    switch (fault) {
    case Fault::None:
    case Fault::AnotherBase:
        break;
    case Fault::WrongDigest:
        setDeltaEntry(QStringLiteral("checksums"),
                      QJsonObject { { QStringLiteral("sha512"), QString(128, QLatin1Char('0')) } });
        break;
    case Fault::UnchangedBaseFileChanged: {
        QByteArray data = readFile(base + QStringLiteral("/data/0/5.txt"));
        data[0] = 'x';
        QVERIFY(writeFile(base + QStringLiteral("/data/0/5.txt"), data));
        break;
    }
    case Fault::PatchedBaseFileChanged: {
        QByteArray data = readFile(base + QLatin1Char('/') + library);
        data[10] = 'x';
        QVERIFY(writeFile(base + QLatin1Char('/') + library, data));
        break;
    }
    case Fault::BaseFileMissing:
        QVERIFY(QFile::remove(base + QStringLiteral("/data/0/5.txt")));
        break;
    case Fault::PatchDoesNotApply:
        changeDelta([](const QString &name, QByteArray *data) {
            if (name == QStringLiteral("patch/bin/library.dll"))
                (*data)[data->size() / 2] = char((*data)[data->size() / 2] ^ 0x55);
        });
        break;
    case Fault::ListLies:
        changeDelta([](const QString &name, QByteArray *data) {
            if (name != QStringLiteral("delta.json"))
                return;
            QJsonObject list = QJsonDocument::fromJson(*data).object();
            QJsonArray entries = list.value(QStringLiteral("entries")).toArray();
            for (int i = 0; i < entries.size(); ++i) {
                QJsonObject entry = entries.at(i).toObject();
                if (entry.value(QStringLiteral("source")).toString() != QLatin1String("whole"))
                    continue;
                entry.insert(QStringLiteral("sha512"), QString(128, QLatin1Char('1')));
                entries.replace(i, entry);
                break;
            }
            list.insert(QStringLiteral("entries"), entries);
            *data = QJsonDocument(list).toJson();
        });
        break;
    case Fault::ViewsRefused: {
        // machine.json holds the Windows Installer's products too.
        QJsonObject machine
                = QJsonDocument::fromJson(readFile(machinePath(QStringLiteral("machine.json"))))
                          .object();
        machine.insert(QStringLiteral("fileViews"), false);
        QVERIFY(writeFile(machinePath(QStringLiteral("machine.json")),
                          QJsonDocument(machine).toJson()));
        break;
    }
    }

    const InstallerRun run = m_fixture->runInstaller({ QStringLiteral("update") });
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.shownError()));
    QVERIFY2(run.log.contains(reason), qPrintable(run.log));
    QVERIFY2(m_fixture->serverLog().contains(packageRequest + QStringLiteral("200")),
             qPrintable(m_fixture->serverLog()));
    QVERIFY(!run.log.contains(QStringLiteral("files from the delta")));
    checkInstalled110();
}

QTEST_GUILESS_MAIN(TestDeltaUpdate)
#include "tst_deltaupdate.moc"
