#include "archive/zipwriter.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/filecontent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QtTest>

// A delta that cannot be had gives way to the full package as the user sees
// it: the status says so and the progress starts anew, no error is shown or
// taken back, and the package is installed.
class tst_EngineDelta : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missingDeltaGivesWayToThePackage();

private:
    std::unique_ptr<EngineFixture> f;
    PackageFile package;
};

void tst_EngineDelta::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), "program 2.0.0")
                && zip.addFile(QStringLiteral("data/readme.txt"), "Quarv");
    });
    QVERIFY(!zip.isEmpty());
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
}

void tst_EngineDelta::init()
{
    f->startTest();
    QVERIFY(f->isReady());
}

void tst_EngineDelta::cleanup()
{
    f->endTest();
}

void tst_EngineDelta::missingDeltaGivesWayToThePackage()
{
    // A complete 1.0.0, by its installed file list.
    const QByteArray readme = "Quarv";
    const QString base = f->installRoot() + QStringLiteral("/1.0.0");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/data")));
    QVERIFY(writeFileContent(base + QStringLiteral("/data/readme.txt"), readme));
    const QJsonObject installed {
        { QStringLiteral("exe_name"), QStringLiteral("quarv.exe") },
        { QStringLiteral("app_name"), QStringLiteral("Quarv") },
        { QStringLiteral("app_version"), QStringLiteral("1.0.0") },
        { QStringLiteral("files"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("path"), QStringLiteral("data/readme.txt") },
                  { QStringLiteral("size"), double(readme.size()) },
                  { QStringLiteral("sha512"),
                    QString::fromLatin1(QCryptographicHash::hash(readme, QCryptographicHash::Sha512)
                                                .toHex()) } } } }
    };
    QVERIFY(writeFileContent(base + QStringLiteral("/package.json"),
                             QJsonDocument(installed).toJson()));

    QJsonObject manifest = f->manifest(package);
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject file = files.at(0).toObject();
    file.insert(QStringLiteral("deltas"),
                QJsonArray { QJsonObject {
                        { QStringLiteral("from"), QStringLiteral("1.0.0") },
                        { QStringLiteral("url"), f->origin() + QStringLiteral("/files/delta.zip") },
                        { QStringLiteral("checksums"),
                          QJsonObject { { QStringLiteral("sha512"),
                                          QString(128, QLatin1Char('0')) } } } } });
    files.replace(0, file);
    manifest.insert(QStringLiteral("product_files"), files);
    f->serve(manifest, package);
    f->createEngine();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged")));
    f->engine->install();
    QVERIFY2(f->recorder->waitForOrError(QStringLiteral("installed")),
             qPrintable(f->recorder->errors().join(QLatin1Char(' '))));

    QCOMPARE(f->recorder->errors(), QStringList());
    // The delta's request with its retries, then the package's.
    QCOMPARE(f->requestCount("/files/delta.zip"), 3);
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 1);
    const QList<EngineEvent> &events = f->recorder->events;
    int fallBack = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i).signal == QLatin1String("statusMessage")
            && events.at(i).arguments.value(0).toString()
                    == QLatin1String("Downloading the full package"))
            fallBack = i;
    }
    QVERIFY(fallBack >= 0);
    QCOMPARE(events.value(fallBack + 1).signal, QStringLiteral("progressed"));
    QCOMPARE(events.value(fallBack + 1).arguments, (QVariantList { 0, 100 }));
    QVERIFY(f->host->lines()
                    .filter(QStringLiteral("Delta update not used: its download failed (error 203, "
                                           "HTTP status 404); downloading the full package"))
                    .size()
            == 1);
    QCOMPARE(fileContent(f->installRoot() + QStringLiteral("/2.0.0/quarv.exe")),
             QByteArray("program 2.0.0"));
}

QTEST_GUILESS_MAIN(tst_EngineDelta)
#include "tst_enginedelta.moc"
