#include "archive/zipwriter.h"
#include "backend/signaturetimes.h"
#include "crypto/minisign.h"
#include "crypto/trustedcomment.h"
#include "signing/minisignsigning.h"
#include "tests/engine/enginefixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Derives the public half from the secret key and returns it as text, the form in which init()
// joins two keys with a space.
QByteArray keyText(const Minisign::SecretKey &key)
{
    return Minisign::publicKeyText(Minisign::publicKeyOf(key));
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The comment quarv-publish signs package.json with, signed now.
QString publishedComment()
{
    return Minisign::trustedCommentText(now(), QStringLiteral("package.json"));
}

} // namespace

// With public keys built in, the manifest counts only when the signature
// beside it ("<manifest>.minisig") verifies over its exact bytes; otherwise
// nothing is downloaded and the user is told that it could not be verified.
class tst_EngineSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signedManifest_data();
    void signedManifest();
    void betaManifestHasItsOwnSignature();
    void trustedComment_data();
    void trustedComment();
    void withoutKeysNothingIsAsked();
    void removalWithRightsChecksTheManifest_data();
    void removalWithRightsChecksTheManifest();

private:
    // Serves the manifest's bytes and, when signature is not empty, that as
    // its signature; the package as the fixture does.
    void serve(const QByteArray &manifestPath, const QByteArray &manifest,
               const QByteArray &signature);

    std::unique_ptr<EngineFixture> f;
    PackageFile package;
    // Kept as bytes, not as JSON, because a signature covers the exact bytes and writing the
    // document anew could change them.
    QByteArray manifest;
    Minisign::SecretKey currentKey;
    Minisign::SecretKey previousKey;
    // Never put into the environment, so its signatures are well formed but come from a key the
    // engine does not know.
    Minisign::SecretKey otherKey;
};

void tst_EngineSignature::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(1000, 'p'));
    });
    QVERIFY(!zip.isEmpty());
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    manifest = QJsonDocument(f->manifest(package)).toJson();
    // Goes over pointers so that the members themselves are filled; a failed key generation stops
    // the run here.
    for (Minisign::SecretKey *key : { &currentKey, &previousKey, &otherKey }) {
        const std::optional<Minisign::SecretKey> made = Minisign::newSecretKey();
        QVERIFY(made);
        *key = *made;
    }
}

void tst_EngineSignature::init()
{
    f->startTest();
    QVERIFY(f->isReady());
    // Both keys while the vendor changes from the previous to the current.
    qputenv("QUARV_MANIFEST_PUBLIC_KEYS", keyText(previousKey) + ' ' + keyText(currentKey));
}

void tst_EngineSignature::cleanup()
{
    f->endTest();
    // The variable belongs to the whole process and would otherwise outlast the test.
    qunsetenv("QUARV_MANIFEST_PUBLIC_KEYS");
}

void tst_EngineSignature::serve(const QByteArray &manifestPath, const QByteArray &manifest,
                                const QByteArray &signature)
{
    // Local copies, because [=] would capture just this for the members; with them the handler
    // answers from the values of this call.
    const QByteArray packagePath = "/files/" + package.name.toUtf8();
    const QByteArray content = package.content;
    f->server()->setHandler([=](const HttpsServer::Request &request) {
        if (request.path == manifestPath)
            return HttpsServer::Response { 200, manifest, {} };
        // An empty signature falls through to the 404 at the end, which is how a missing signature
        // file is played.
        if (request.path == manifestPath + ".minisig" && !signature.isEmpty())
            return HttpsServer::Response { 200, signature, {} };
        if (request.path == packagePath)
            return HttpsServer::Response { 200, content, {} };
        return HttpsServer::Response { 404, {}, {} };
    });
}

void tst_EngineSignature::signedManifest_data()
{
    QTest::addColumn<QByteArray>("served"); // the manifest as served
    QTest::addColumn<QByteArray>("signature"); // empty: none (404)
    QTest::addColumn<QString>("refusal"); // in the log; empty: installed

    const QByteArray tampered = QByteArray(manifest).replace("2.0.0", "6.6.6");
    QVERIFY(tampered != manifest);
    QTest::newRow("signed with the current key")
            << manifest << Minisign::sign(manifest, currentKey, publishedComment()) << QString();
    QTest::newRow("signed with the previous key")
            << manifest << Minisign::sign(manifest, previousKey, publishedComment()) << QString();
    QTest::newRow("tampered manifest")
            << tampered << Minisign::sign(manifest, currentKey, publishedComment())
            << QStringLiteral("does not match");
    QTest::newRow("one more byte")
            << manifest + ' ' << Minisign::sign(manifest, currentKey, publishedComment())
            << QStringLiteral("does not match");
    QTest::newRow("signed with another key")
            << manifest << Minisign::sign(manifest, otherKey, publishedComment())
            << QStringLiteral("unknown key");
    QTest::newRow("no signature") << manifest << QByteArray()
                                  << QStringLiteral("could not be fetched");
    QTest::newRow("not a signature") << manifest << QByteArray("<html>Not found</html>")
                                     << QStringLiteral("not a signature file");
}

void tst_EngineSignature::signedManifest()
{
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, signature);
    QFETCH(QString, refusal);

    serve("/setup/package.json", served, signature);
    f->createEngine();
    f->engine->install();
    if (refusal.isEmpty()) {
        QVERIFY(f->recorder->waitForOrError(QStringLiteral("installed")));
        QCOMPARE(f->requestCount("/setup/package.json.minisig"), 1);
        QVERIFY(!f->host->deliveredLines()
                         .filter(QStringLiteral("Setup info signature verified; trusted comment: "
                                                "timestamp:"))
                         .isEmpty());
        return;
    }

    const QString shown = QStringLiteral("ManifestNotVerified");
    QVERIFY(QTest::qWaitFor([&] { return f->recorder->errors().contains(shown); }, 20000));
    // Nothing of the manifest was used: no package asked for, nothing written.
    QCOMPARE(f->requestCount("/files/" + package.name.toUtf8()), 0);
    QCOMPARE(f->recorder->count(QStringLiteral("instructionsLoaded")), 0);
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/2.0.0")));
    QVERIFY(!QFileInfo::exists(f->tempFolder() + QLatin1Char('/') + package.name));
    const QStringList lines = f->host->deliveredLines();
    QVERIFY2(lines.filter(QStringLiteral("Setup info not verified: ")).filter(refusal).size() == 1,
             qPrintable(lines.join(QLatin1Char('\n'))));
    // A missing signature is asked for again, like a failed manifest.
    QCOMPARE(f->requestCount("/setup/package.json.minisig"), signature.isEmpty() ? 3 : 1);
}

// The beta build's manifest is signed on its own: the signature of the
// other manifest does not stand for it.
void tst_EngineSignature::betaManifestHasItsOwnSignature()
{
    const QByteArray beta = QByteArray(manifest).replace("2.0.0", "2.1.0");
    serve("/setup/package-beta.json", beta,
          Minisign::sign(manifest, currentKey, publishedComment()));
    f->host->setBeta(true);
    f->createEngine();
    f->engine->refresh();
    QVERIFY(QTest::qWaitFor(
            [&] { return f->recorder->errors().contains(QStringLiteral("ManifestNotVerified")); },
            20000));
    QCOMPARE(f->requestCount("/setup/package-beta.json.minisig"), 1);
    QCOMPARE(f->recorder->count(QStringLiteral("instructionsLoaded")), 0);
}

void tst_EngineSignature::trustedComment_data()
{
    QTest::addColumn<QString>("comment");
    // The signing time of a manifest used before, by an earlier run of
    // this user; 0: none.
    QTest::addColumn<qint64>("acceptedBefore");
    QTest::addColumn<QString>("refusal"); // in the log; empty: installed

    const qint64 t = now();
    const QString name = QStringLiteral("package.json");
    QTest::newRow("as minisign writes it")
            << QStringLiteral("timestamp:%1\tfile:package.json\thashed").arg(t) << qint64(0)
            << QString();
    // The beta manifest, signed by the vendor, served in place of the other.
    QTest::newRow("names the beta manifest")
            << Minisign::trustedCommentText(t, QStringLiteral("package-beta.json")) << qint64(0)
            << QStringLiteral("names the file \"package-beta.json\", not the requested "
                              "package.json");
    QTest::newRow("names no file") << QStringLiteral("timestamp:%1").arg(t) << qint64(0)
                                   << QStringLiteral("names the file \"\"");
    QTest::newRow("no signing time")
            << QStringLiteral("file:package.json\thashed") << qint64(0)
            << QStringLiteral("carries no signing time");
    QTest::newRow("two signing times")
            << QStringLiteral("timestamp:%1\ttimestamp:%2\tfile:package.json").arg(t).arg(t + 9)
            << qint64(0) << QStringLiteral("carries no signing time");
    QTest::newRow("expired") << Minisign::trustedCommentText(t - 100, name, t - 10) << qint64(0)
                             << QStringLiteral("it expired at ");
    QTest::newRow("not yet expired")
            << Minisign::trustedCommentText(t - 100, name, t + 3600) << qint64(0) << QString();
    // An older release's manifest, validly signed, served again after a
    // newer one was used.
    QTest::newRow("older than the one used before")
            << Minisign::trustedCommentText(t - 60, name) << t
            << QStringLiteral("before the manifest accepted here last");
    QTest::newRow("the one used before") << Minisign::trustedCommentText(t, name) << t
                                         << QString();
    QTest::newRow("newer than the one used before")
            << Minisign::trustedCommentText(t, name) << t - 60 << QString();
}

// The trusted comment, which the global signature covers, must name the
// manifest asked for and its signing time, and the manifest must be neither
// expired nor older than the one this user's installer accepted before.
void tst_EngineSignature::trustedComment()
{
    QFETCH(QString, comment);
    QFETCH(qint64, acceptedBefore);
    QFETCH(QString, refusal);

    if (acceptedBefore != 0) {
        serve("/setup/package.json", manifest,
              Minisign::sign(manifest, currentKey,
                             Minisign::trustedCommentText(acceptedBefore,
                                                          QStringLiteral("package.json"))));
        f->createEngine();
        f->engine->refresh();
        QVERIFY(f->recorder->waitFor(QStringLiteral("instructionsLoaded")));
    }
    serve("/setup/package.json", manifest, Minisign::sign(manifest, currentKey, comment));
    f->createEngine();
    f->engine->install();
    if (refusal.isEmpty()) {
        QVERIFY(f->recorder->waitForOrError(QStringLiteral("installed")));
        return;
    }
    QVERIFY(QTest::qWaitFor(
            [&] { return f->recorder->errors().contains(QStringLiteral("ManifestNotVerified")); },
            20000));
    QCOMPARE(f->requestCount("/files/" + package.name.toUtf8()), 0);
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/2.0.0")));
    const QStringList lines = f->host->deliveredLines();
    QVERIFY2(lines.filter(QStringLiteral("Setup info not verified: ")).filter(refusal).size() == 1,
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_EngineSignature::withoutKeysNothingIsAsked()
{
    // Takes back what init() has set, before the engine is created.
    qunsetenv("QUARV_MANIFEST_PUBLIC_KEYS");
    serve("/setup/package.json", manifest, QByteArray());
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitForOrError(QStringLiteral("installed")));
    // Installing alone would not prove this: a signature that was requested, answered with 404 and
    // then ignored would show up in this count.
    QCOMPARE(f->requestCount("/setup/package.json.minisig"), 0);
}

void tst_EngineSignature::removalWithRightsChecksTheManifest_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("mode");
    const QByteArray signedNow = Minisign::sign(manifest, currentKey, publishedComment());
    const QByteArray signedByAnother = Minisign::sign(manifest, otherKey, publishedComment());
    QTest::newRow("signed") << signedNow << true << int(RunMode::Install);
    QTest::newRow("signed with another key") << signedByAnother << false << int(RunMode::Install);
    // The copy takes its mode from its program path, which may say
    // "uninstall": it still needs the manifest, and a refused one ends it.
    QTest::newRow("signed, path says uninstall") << signedNow << true << int(RunMode::Remove);
    QTest::newRow("signed with another key, path says uninstall")
            << signedByAnother << false << int(RunMode::Remove);
}

// The copy with administrator rights fetches and checks the manifest
// itself, as every run does, and acts on nothing else; it keeps no
// signature time in the registry of the account it runs as, and touches no
// installation or temporary folder.
void tst_EngineSignature::removalWithRightsChecksTheManifest()
{
    QFETCH(QByteArray, signature);
    QFETCH(bool, verified);
    QFETCH(int, mode);
    // A machine where this process runs with the rights, as that copy does.
    f->endTest();
    f->startTest({ { QStringLiteral("machine.json"), R"({"elevationType": 2})" } });
    QVERIFY(f->isReady());

    serve("/setup/package.json", manifest, signature);
    f->createEngine(RunMode(mode));
    f->engine->removeOtherSoftware();
    if (verified)
        QVERIFY(f->recorder->waitFor(QStringLiteral("otherSoftwareRemoved")));
    else
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return f->recorder->errors().contains(QStringLiteral("ManifestNotVerified"));
                },
                20000));
    QCOMPARE(f->recorder->count(QStringLiteral("otherSoftwareRemoved")), verified ? 1 : 0);
    QCOMPARE(f->requestCount("/files/" + package.name.toUtf8()), 0);
    QCOMPARE(f->recorder->count(QStringLiteral("installedVersionsChanged")), 0);
    QVERIFY(!QFileInfo::exists(f->installRoot()));
    QVERIFY(!QFileInfo::exists(f->tempFolder()));
    QCOMPARE(SignatureTimes(f->host.get()).newestAccepted(QStringLiteral("package.json")),
             std::optional<qint64>());
}

QTEST_GUILESS_MAIN(tst_EngineSignature)
#include "tst_enginesignature.moc"
