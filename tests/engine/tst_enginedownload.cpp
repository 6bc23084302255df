#include "archive/zipwriter.h"
#include "system/userfolders.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

// The engine's way from the download server to a verified package in the
// temporary folder: the manifest request, retries, faults of the server,
// the cached package, the digest, failed writes and the clean-up.
class tst_EngineDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manifestOffersInstallerUpdate_data();
    void manifestOffersInstallerUpdate();
    void betaBuildAsksForBetaManifest();
    void failedManifestRequest_data();
    void failedManifestRequest();
    void untrustedServer();
    void preparationErrors_data();
    void preparationErrors();
    void packageNameWindowsCannotHold();
    void downloadWritesAndVerifiesPackage();
    void installDuringStartUpRequest();
    void failedPackageDownload_data();
    void failedPackageDownload();
    void slowServerIsNotStalled();
    void packageLargerThanItsSize_data();
    void packageLargerThanItsSize();
    void tooSlowServerIsCut();
    void digestMismatchKeepsNoPackage();
    void heldPackageCannotBeOpened();
    void temporaryFolderMovedThroughLink();
    void cachedPackage_data();
    void cachedPackage();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void cleanUpKeepsRecentPackages();
    void cleanUpNeverFollowsALink();

private:
    std::unique_ptr<EngineFixture> f;
    PackageFile package;
    // No package file, whole or partial, is left in the temporary folder.
    bool temporaryFolderHoldsNoPackage() const;
};

void tst_EngineDownload::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    // Large enough to arrive in several pieces.
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(200000, 'p'),
                           ZipWriter::DefaultFilePermissions, ZipWriter::Stored);
    });
    QVERIFY(!zip.isEmpty());
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
}

void tst_EngineDownload::init()
{
    f->startTest();
    QVERIFY(f->isReady());
}

void tst_EngineDownload::cleanup()
{
    f->endTest();
}

bool tst_EngineDownload::temporaryFolderHoldsNoPackage() const
{
    return QDir(f->tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

void tst_EngineDownload::manifestOffersInstallerUpdate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("offered"); // a version; empty: none; arm64: for ARM64 only
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("logLine"); // empty: none about the versions

    QTest::newRow("newer") << int(RunMode::Install) << "1.3.2" << true
                           << "Checking if 1.3.1 < 1.3.2";
    QTest::newRow("same") << int(RunMode::Install) << "1.3.1" << false
                          << "Checking if 1.3.1 < 1.3.1";
    QTest::newRow("older") << int(RunMode::Install) << "1.2.9" << false
                           << "Checking if 1.3.1 < 1.2.9";
    QTest::newRow("no version") << int(RunMode::Install) << "" << false
                                << "Checking if 1.3.1 < 0.0.0";
    QTest::newRow("for another machine") << int(RunMode::Install) << "arm64" << false
                                         << "No new version of this installer found";
    QTest::newRow("update mode") << int(RunMode::Update) << "1.3.2" << false << "";
}

void tst_EngineDownload::manifestOffersInstallerUpdate()
{
    QFETCH(int, mode);
    QFETCH(QString, offered);
    QFETCH(bool, update);
    QFETCH(QString, logLine);

    QJsonObject installer {
        { QStringLiteral("os"), QStringLiteral("windows") },
        { QStringLiteral("url"), f->origin() + QStringLiteral("/setup/i.exe") },
        { QStringLiteral("checksums"),
          QJsonObject { { QStringLiteral("sha512"), QString(128, QLatin1Char('a')) } } }
    };
    if (offered == QLatin1String("arm64"))
        installer.insert(QStringLiteral("os"), QStringLiteral("windows*arm64"));
    else if (!offered.isEmpty())
        installer.insert(QStringLiteral("version"), offered);
    f->serve(f->manifest(package,
                         { { QStringLiteral("installer_files"), QJsonArray { installer } },
                           { QStringLiteral("install_texts"),
                             QJsonObject { { QStringLiteral("en"), QStringLiteral("Hello") } } } }),
             package);
    f->createEngine(RunMode(mode));
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("instructionsLoaded")));
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged")));

    QCOMPARE(f->recorder->count(QStringLiteral("installerUpdateAvailable")), update ? 1 : 0);
    QCOMPARE(f->engine->targetVersion(), Model::Version(2, 0, 0));
    // The install text is taken over only when installing.
    QCOMPARE(f->recorder->count(QStringLiteral("installInfoTextChanged")),
             RunMode(mode) == RunMode::Install ? 1 : 0);
    // The setup service's text: only a change is told.
    f->engine->setInstallInfoText(QStringLiteral("Hello"));
    f->engine->setInstallInfoText(QStringLiteral("Welcome"));
    QCOMPARE(f->recorder->count(QStringLiteral("installInfoTextChanged")),
             RunMode(mode) == RunMode::Install ? 2 : 0);
    const QStringList lines = f->host->deliveredLines();
    if (logLine.isEmpty())
        QVERIFY(!lines.contains(QStringLiteral("Checking if update is available")));
    else
        QVERIFY2(lines.contains(logLine), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(f->requestCount("/setup/package.json"), 1);
}

void tst_EngineDownload::betaBuildAsksForBetaManifest()
{
    f->serve(f->manifest(package), package);
    f->host->setBeta(true);
    f->createEngine();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->requests().first().path, QByteArray("/setup/package-beta.json"));
}

void tst_EngineDownload::failedManifestRequest_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("padding"); // bytes of white space after the manifest
    QTest::addColumn<QString>("cause"); // what the user is told of it

    using Fault = HttpsServer::Fault;
    const QString answered = QStringLiteral("ServerAnswered");
    QTest::newRow("404") << 404 << int(Fault::None) << 404 << 0 << answered;
    QTest::newRow("500") << 500 << int(Fault::None) << 500 << 0 << answered;
    QTest::newRow("204 no content") << 204 << int(Fault::None) << 204 << 0 << answered;
    QTest::newRow("301 redirect") << 301 << int(Fault::None) << 301 << 0 << answered;
    QTest::newRow("connection dropped")
            << 200 << int(Fault::Drop) << 0 << 0 << QStringLiteral("ConnectionBroken");
    QTest::newRow("stalled") << 200 << int(Fault::Stall) << 0 << 0 << QStringLiteral("TimedOut");
    // Valid JSON, but far more than a manifest: never read whole.
    QTest::newRow("too large")
            << 200 << int(Fault::None) << 0 << 5 * 1024 * 1024 << QStringLiteral("Unknown");
}

// Three attempts, the first two followed by an empty error, then the
// recoverable error; the user's retry starts afresh and succeeds.
void tst_EngineDownload::failedManifestRequest()
{
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(int, reported);
    QFETCH(int, padding);
    QFETCH(QString, cause);

    const QByteArray manifestBody
            = QJsonDocument(f->manifest(package)).toJson() + QByteArray(padding, ' ');
    f->server()->setHandler([=](const HttpsServer::Request &) {
        HttpsServer::Response response { status, manifestBody, {} };
        if (status == 301)
            response.headers.insert("Location", "/setup/elsewhere.json");
        response.fault = HttpsServer::Fault(fault);
        return response;
    });
    f->createEngine();
    f->engine->setStallTimeout(testTime(1000));
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    const QString message = QStringLiteral("DownloadFailed(%1)").arg(reported);
    QCOMPARE(f->recorder->errors(),
             QStringList({ QStringLiteral("withdrawn"), QStringLiteral("withdrawn"), message }));
    QCOMPARE(f->recorder->causes(), QStringList { cause });
    // Qt itself may send a request again once when the connection closed
    // before any answer.
    if (HttpsServer::Fault(fault) == HttpsServer::Fault::Drop)
        QVERIFY(f->requests().size() >= 3);
    else
        QCOMPARE(f->requests().size(), 3);
    QCOMPARE(f->recorder->count(QStringLiteral("instructionsLoaded")), 0);

    f->serve(f->manifest(package), package);
    f->engine->retry();
    QVERIFY(f->recorder->waitFor(QStringLiteral("instructionsLoaded")));
    QCOMPARE(f->recorder->errors().size(), 4);
    QVERIFY(f->host->deliveredLines().contains(QStringLiteral("Forcing retry")));
}

// A server whose certificate no trusted authority signed is never asked
// anything; the user hears why.
void tst_EngineDownload::untrustedServer()
{
    QTemporaryDir folder;
    QString problem;
    const TestCertificate certificate = TestCertificate::create(folder.path(), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    HttpsServer untrusted(certificate.certificateFile, certificate.keyFile);
    QVERIFY(untrusted.start());
    qputenv("QUARV_DOWNLOAD_SERVER", untrusted.origin().toUtf8());
    const auto restore = qScopeGuard(
            [this] { qputenv("QUARV_DOWNLOAD_SERVER", f->origin().toUtf8()); });

    f->createEngine();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->recorder->errors().last(), QStringLiteral("DownloadFailed(0)"));
    QCOMPARE(f->recorder->causes(), QStringList { QStringLiteral("CertificateNotTrusted") });
    QCOMPARE(untrusted.requests().size(), 0);
}

void tst_EngineDownload::preparationErrors_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<bool>("blockTempFolder");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cause"); // TEMP stands for the temporary folder

    QTest::newRow("no app name") << QJsonObject { { QStringLiteral("app_name"), QString() } }
                                 << false << "NoInstallInformation" << "Unknown";
    QTest::newRow("package for another machine") << QJsonObject {
        { QStringLiteral("product_files"),
          QJsonArray { QJsonObject { { QStringLiteral("os"), QStringLiteral("windows*arm64") },
                                     { QStringLiteral("url"), QStringLiteral("https://x/a.zip") },
                                     { QStringLiteral("checksums"),
                                       QJsonObject { { QStringLiteral("sha512"),
                                                       QString(128, QLatin1Char('a')) } } } } } }
    } << false << "NoSuitableFile" << "Unknown";
    QTest::newRow("temporary folder blocked by a file")
            << QJsonObject() << true << "DownloadNotWritable" << "NotWritable(TEMP)";
}

void tst_EngineDownload::preparationErrors()
{
    QFETCH(QJsonObject, changes);
    QFETCH(bool, blockTempFolder);
    QFETCH(QString, error);
    QFETCH(QString, cause);

    f->serve(f->manifest(package, changes), package);
    if (blockTempFolder) {
        QVERIFY(QDir().mkpath(QFileInfo(f->tempFolder()).path()));
        QFile blocker(f->tempFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors().first(), error);
    QCOMPARE(f->recorder->causes().first(), cause.replace(QLatin1String("TEMP"), f->tempFolder()));
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 0);
    if (!blockTempFolder)
        return;

    // Once the folder can be made, trying again prepares again and installs.
    QVERIFY(QFile::remove(f->tempFolder()));
    f->engine->retry();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
}

// The package is stored under its name on Windows, so a name that Windows
// cannot hold as a file is refused before anything is fetched, and the log
// says which name and why.
void tst_EngineDownload::packageNameWindowsCannotHold()
{
    const PackageFile device = packageFile(QStringLiteral("CON.zip"), package.content);
    f->serve(f->manifest(device), device);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors().first(), QStringLiteral("NoSuitableFile"));
    QCOMPARE(f->requestCount("/files/CON.zip"), 0);
    const QStringList lines = f->host->deliveredLines();
    QVERIFY2(lines.contains(QStringLiteral(
                     "The package cannot be stored: \"CON.zip\" names a device on Windows")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_EngineDownload::downloadWritesAndVerifiesPackage()
{
    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));

    QFile received(f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), package.content);
    QVERIFY(!QFileInfo::exists(received.fileName() + QStringLiteral(".part")));
    QCOMPARE(f->recorder->errors(), QStringList());
    // One manifest request for install: none was known before.
    QCOMPARE(f->requestCount("/setup/package.json"), 1);

    // Progress in percent, ending at the whole.
    bool whole = false;
    for (const EngineEvent &event : qAsConst(f->recorder->events))
        whole = whole || event.arguments == QVariantList { 100, 100 };
    QVERIFY(whole);
    const QStringList lines = f->host->deliveredLines();
    const QString path = received.fileName();
    QVERIFY(lines.contains(QStringLiteral("Writing setup archive to disk '%1'").arg(path)));
    QVERIFY(lines.contains(QStringLiteral("Verifying SHA512 checksum of '%1'").arg(path)));
    // Unpacked as it arrived from the bytes the digest took: the file is
    // not read again, and the log says so.
    QVERIFY(lines.filter(QStringLiteral("again, opened for unpacking")).isEmpty());
    QVERIFY(lines.contains(
            QStringLiteral("The package was unpacked from the bytes its checksum was taken of")));
    const QString digest = QString::fromLatin1(package.digest.toHex());
    QVERIFY(lines.contains(QStringLiteral("SHA512: Expected %1 - File %1").arg(digest)));
}

// The start-up request is still out when the user installs: a second one is
// sent, the first answer is ignored, and the package is installed once.
void tst_EngineDownload::installDuringStartUpRequest()
{
    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->refresh();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QTRY_COMPARE(f->recorder->count(QStringLiteral("instructionsLoaded")), 1);
    QCOMPARE(f->requestCount("/setup/package.json"), 2);
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 1);
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 1);
    QCOMPARE(f->recorder->errors(), QStringList());
}

void tst_EngineDownload::failedPackageDownload_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("cause");

    using Fault = HttpsServer::Fault;
    QTest::newRow("404") << 404 << int(Fault::None) << 404 << "ServerAnswered";
    QTest::newRow("truncated body") << 200 << int(Fault::TruncatedBody) << 200
                                    << "ConnectionBroken";
    QTest::newRow("stalled body") << 200 << int(Fault::Stall) << 0 << "TimedOut";
}

// A failed download leaves no package behind, whole or partial, and the
// user's retry downloads it again.
void tst_EngineDownload::failedPackageDownload()
{
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(int, reported);
    QFETCH(QString, cause);

    HttpsServer::Response failure { status, package.content, {} };
    failure.fault = HttpsServer::Fault(fault);
    f->serve(f->manifest(package), package, failure);
    f->createEngine();
    f->engine->setStallTimeout(testTime(1000));
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->recorder->errors().last(), QStringLiteral("DownloadFailed(%1)").arg(reported));
    QCOMPARE(f->recorder->causes(), QStringList { cause });
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 3);
    QVERIFY(temporaryFolderHoldsNoPackage());

    f->serve(f->manifest(package), package);
    f->engine->retry();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 4);
}

void tst_EngineDownload::slowServerIsNotStalled()
{
    HttpsServer::Response slow { 200, package.content, {} };
    slow.fault = HttpsServer::Fault::SlowBody;
    slow.pieceDelay = 150;
    f->serve(f->manifest(package), package, slow);
    f->createEngine();
    // Each pause is shorter than the limit, the whole transfer longer.
    f->engine->setStallTimeout(testTime(1000));
    f->engine->install();
    // While it arrives, the package has only its partial name.
    QVERIFY(f->recorder->waitFor(QStringLiteral("progressed")));
    const QString path = f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip");
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".part")));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QCOMPARE(f->recorder->errors(), QStringList());

    // The window hears of the request at once and of every piece, with the
    // size, up to the whole.
    QList<QVariantList> pieces;
    for (const auto &event : f->recorder->events)
        if (event.signal == QLatin1String("downloadProgressed"))
            pieces.append(event.arguments);
    QVERIFY(pieces.size() > 2);
    QCOMPARE(pieces.first(), (QVariantList { qint64(0), qint64(0) }));
    const qint64 size = package.content.size();
    QCOMPARE(pieces.last(), (QVariantList { size, size }));
    for (int i = 1; i < pieces.size(); ++i) {
        QVERIFY(pieces.at(i).at(0).toLongLong() >= pieces.at(i - 1).at(0).toLongLong());
        QCOMPARE(pieces.at(i).at(1).toLongLong(), size);
    }
}

// The manifest with its package's "size".
static QJsonObject withPackageSize(QJsonObject manifest, qint64 size)
{
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject file = files.at(0).toObject();
    file.insert(QStringLiteral("size"), double(size));
    files.replace(0, file);
    manifest.insert(QStringLiteral("product_files"), files);
    return manifest;
}

void tst_EngineDownload::packageLargerThanItsSize_data()
{
    QTest::addColumn<int>("extraBytes"); // sent beyond the package
    QTest::addColumn<bool>("installed");

    QTest::newRow("exactly its size") << 0 << true;
    QTest::newRow("one byte more") << 1 << false;
    QTest::newRow("endless") << 8 * 1024 * 1024 << false;
}

// A server that sends more than the package's size (here: without end, as
// far as the test goes) is cut off one byte past it; nothing of it stays.
void tst_EngineDownload::packageLargerThanItsSize()
{
    QFETCH(int, extraBytes);
    QFETCH(bool, installed);

    HttpsServer::Response answer { 200, package.content + QByteArray(extraBytes, 'x'), {} };
    f->serve(withPackageSize(f->manifest(package), package.content.size()), package, answer);
    f->createEngine();
    f->engine->install();
    if (installed) {
        QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
        QCOMPARE(f->recorder->errors(), QStringList());
        return;
    }
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->recorder->errors(),
             QStringList({ QStringLiteral("withdrawn"), QStringLiteral("withdrawn"),
                           QStringLiteral("DownloadFailed(0)") }));
    QCOMPARE(f->host->deliveredLines().filter(QStringLiteral("is larger than %1 bytes, aborting")
                                                      .arg(package.content.size()))
                     .size(),
             3);
    QVERIFY(temporaryFolderHoldsNoPackage());
}

// Each piece comes before the stall time-out, but the whole takes longer
// than a package of its size may take: the request is cut at its deadline.
void tst_EngineDownload::tooSlowServerIsCut()
{
    // Small, so that its deadline is hardly more than twice the stall
    // time-out; eight pieces 700 ms apart take longer.
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(100, 'p'));
    });
    QVERIFY(!zip.isEmpty());
    const PackageFile small = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    HttpsServer::Response slow { 200, small.content, {} };
    slow.fault = HttpsServer::Fault::SlowBody;
    slow.pieceDelay = 700;
    f->serve(withPackageSize(f->manifest(small), small.content.size()), small, slow);
    f->createEngine();
    f->engine->setStallTimeout(1000);
    f->engine->install();
    QVERIFY2(f->recorder->waitFor(QStringLiteral("error"), 3, 60000),
             qPrintable(f->host->deliveredLines().join(QLatin1Char('\n'))));
    QCOMPARE(f->recorder->errors().constLast(), QStringLiteral("DownloadFailed(0)"));
    QVERIFY(!f->host->deliveredLines().filter(QStringLiteral("not complete after ")).isEmpty());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
}

void tst_EngineDownload::digestMismatchKeepsNoPackage()
{
    PackageFile wrong = package;
    wrong.digest = QCryptographicHash::hash("other", QCryptographicHash::Sha512);
    f->serve(f->manifest(wrong), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("VerificationFailed") });
    QVERIFY(temporaryFolderHoldsNoPackage());
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
}

// Another program (a virus scanner, say) holds the downloaded package when
// it is to be read for unpacking: the user is told and may try again. (A
// package that could be unpacked as it arrived is not read again: this one
// has a self-extracting program's stub before it, so it is unpacked from
// the file.)
void tst_EngineDownload::heldPackageCannotBeOpened()
{
    const PackageFile package = packageFile(
            this->package.name, QByteArray("MZ").leftJustified(4096, '\0') + this->package.content);
    const QString partial = f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip.part");
    int held = -1;
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    const QByteArray manifest = QJsonDocument(f->manifest(package)).toJson();
    // The partial file is there before the package is asked for; its lock
    // goes with it to the package's name.
    f->server()->setHandler([&](const HttpsServer::Request &request) {
        if (request.path == "/setup/package.json")
            return HttpsServer::Response { 200, manifest, {} };
        if (request.path != "/files/quarv-2.0.0.zip")
            return HttpsServer::Response { 404, {}, {} };
        held = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
        if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0)
            qWarning("cannot lock %s", qPrintable(partial));
        return HttpsServer::Response { 200, package.content, {} };
    });
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QVERIFY(held >= 0);
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("PackageNotOpened") });
    QCOMPARE(f->recorder->causes(),
             QStringList { QStringLiteral("FileInUse(%1)")
                                   .arg(f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip")) });
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
    // Held, not swapped: the log does not call it another package.
    const QString log = f->host->deliveredLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("Cannot read")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("is not the package")), qPrintable(log));
}

// A user who moved the temporary folder to another disk and left a link in
// its place still installs: the machine's folder is taken as it resolves,
// only what lies below it must not be a link.
void tst_EngineDownload::temporaryFolderMovedThroughLink()
{
    const QString temp = tempFolderPath();
    const QString moved = temp + QStringLiteral(".elsewhere");
    QVERIFY(QDir().mkpath(temp));
    QVERIFY(QDir().rename(temp, moved));
    QVERIFY(QFile::link(moved, temp));

    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QCOMPARE(f->recorder->errors(), QStringList());
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/Quarv-installer/quarv-2.0.0.zip")));
}

void tst_EngineDownload::cachedPackage_data()
{
    QTest::addColumn<bool>("matches");
    QTest::newRow("digest matches") << true;
    QTest::newRow("digest differs") << false;
}

// A package from an earlier run is used when its digest is right; otherwise
// it is replaced by a fresh download without any error shown.
void tst_EngineDownload::cachedPackage()
{
    QFETCH(bool, matches);

    QVERIFY(QDir().mkpath(f->tempFolder()));
    QFile cached(f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip"));
    QVERIFY(cached.open(QIODevice::WriteOnly));
    cached.write(matches ? package.content : QByteArray("stale"));
    cached.close();

    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), matches ? 0 : 1);
    QCOMPARE(f->recorder->errors(), QStringList());
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), package.content);
}

void tst_EngineDownload::failedWriteIsReported_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cause"); // of the temporary folder
    QTest::newRow("disk full while receiving") << true << "DownloadNotWritable" << "DiskFull";
    QTest::newRow("partial file cannot be made")
            << false << "PartialFileNotOpened" << "NotWritable";
}

// A package that cannot be written is a recoverable failure, never an
// installation, and no file of the package's name is left behind.
void tst_EngineDownload::failedWriteIsReported()
{
    QFETCH(bool, diskFull);
    QFETCH(QString, error);
    QFETCH(QString, cause);

    QVERIFY(QDir().mkpath(f->tempFolder()));
    const QString partial = f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip.part");
    // A file system too small for the package, or a folder where the
    // partial file goes.
    std::optional<SmallFileSystem> small;
    if (diskFull) {
        small.emplace(f->tempFolder(), 64);
        QVERIFY2(small->isMounted(), smallFileSystemNeeded);
    } else {
        QVERIFY(QDir().mkpath(partial));
    }

    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors(), QStringList { error });
    QCOMPARE(f->recorder->causes(),
             QStringList { QStringLiteral("%1(%2)").arg(cause, f->tempFolder()) });
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
    QVERIFY(!QFileInfo::exists(f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip")));

    QDir(partial).removeRecursively();
    small.reset();
    f->engine->retry();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
}

// The temporary folder keeps what was downloaded in the last day and goes
// once nothing recent is left; after a run without download it is left alone.
void tst_EngineDownload::cleanUpKeepsRecentPackages()
{
    f->serve(f->manifest(package), package);
    f->createEngine();
    QVERIFY(QDir().mkpath(f->tempFolder()));
    f->engine->cleanUp();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("instructionsLoaded")));
    QVERIFY(QFileInfo(f->tempFolder()).isDir());

    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    const QString path = f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip");
    f->engine->cleanUp();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged"), 2));
    QVERIFY(QFileInfo::exists(path));

    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                            QFileDevice::FileModificationTime));
    old.close();
    f->engine->cleanUp();
    QTRY_VERIFY(!QFileInfo::exists(f->tempFolder()));
    QVERIFY(f->host->deliveredLines().contains(QStringLiteral("Removing temporary path")));
}

// A program of the user swaps the temporary folder for a link to a folder of
// the system's: the clean-up, perhaps with administrator rights, deletes
// nothing there.
void tst_EngineDownload::cleanUpNeverFollowsALink()
{
    f->serve(f->manifest(package), package);
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));

    QTemporaryDir system;
    QVERIFY(system.isValid());
    const QString systemFile = system.filePath(QStringLiteral("kernel32.dll"));
    QFile file(systemFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("system") == 6 && file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                             QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(QDir(f->tempFolder()).removeRecursively());
    QVERIFY(QFile::link(system.path(), f->tempFolder()));
    const auto unlink = qScopeGuard([this] { QFile::remove(f->tempFolder()); });

    f->engine->cleanUp();
    QVERIFY(f->settle());
    QVERIFY(QFileInfo::exists(systemFile));
}

QTEST_GUILESS_MAIN(tst_EngineDownload)
#include "tst_enginedownload.moc"
