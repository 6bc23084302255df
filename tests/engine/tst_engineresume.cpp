#include "archive/zipwriter.h"
#include "base/datasize.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/filecontent.h"
#include "tests/support/testtime.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

namespace {

using Request = HttpsServer::Request;
using Response = HttpsServer::Response;
using Fault = HttpsServer::Fault;

// Answers the package requests of a test: attempt counts them from 1.
using PackageAnswer = std::function<Response(const Request &request, int attempt)>;

const QByteArray etag = "\"v1\"";
const int cut = 70000; // bytes a broken transfer delivers

Response brokenAfter(Response response, int bytes)
{
    response.fault = Fault::DropAfter;
    response.partBeforeFault = bytes;
    return response;
}

} // namespace

// Package downloads that break off: the kept bytes are completed with a
// Range request when the server can prove the file is unchanged, and the
// whole file is fetched again otherwise; the digest of the whole file
// decides as ever.
class tst_EngineResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void brokenTransferResumes_data();
    void brokenTransferResumes();
    void cutOffTwiceFetchesOnlyMissingBytes();
    void tryAgainResumes();
    void wholeFileAnswerRestarts_data();
    void wholeFileAnswerRestarts();
    void refusedRangeRestartsOnce_data();
    void refusedRangeRestartsOnce();
    void corruptResumedPackageIsDeleted_data();
    void corruptResumedPackageIsDeleted();
    void nextRunResumes_data();
    void nextRunResumes();

private:
    // Serves the manifest naming manifestFile and answers package requests.
    void serve(const PackageFile &manifestFile, const PackageAnswer &answer);
    QList<Request> packageRequests() const;
    QString packagePath() const { return f->tempFolder() + QStringLiteral("/quarv-2.0.0.zip"); }
    // The package was installed and is the one the manifest names.
    void verifyInstalled(const PackageFile &file);

    std::unique_ptr<EngineFixture> f;
    PackageFile package;
    PackageFile otherPackage; // the same name, other content
};

void tst_EngineResume::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    const auto zipOf = [](char fill) {
        return makeZip([fill](ZipWriter &zip) {
            return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(200000, fill),
                               ZipWriter::DefaultFilePermissions, ZipWriter::Stored);
        });
    };
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zipOf('p'));
    otherPackage = packageFile(QStringLiteral("quarv-2.0.0.zip"), zipOf('q'));
    QVERIFY(!package.content.isEmpty() && !otherPackage.content.isEmpty());
    QCOMPARE(package.content.size(), otherPackage.content.size());
}

void tst_EngineResume::init()
{
    f->startTest();
    QVERIFY(f->isReady());
}

void tst_EngineResume::cleanup()
{
    f->endTest();
}

void tst_EngineResume::serve(const PackageFile &manifestFile, const PackageAnswer &answer)
{
    const QByteArray manifestBody = QJsonDocument(f->manifest(manifestFile)).toJson();
    auto attempts = std::make_shared<int>(0);
    f->server()->setHandler([=](const Request &request) {
        if (request.path == "/setup/package.json")
            return Response { 200, manifestBody, {} };
        if (request.path == "/files/quarv-2.0.0.zip")
            return answer(request, ++*attempts);
        return Response { 404, {}, {} };
    });
}

QList<Request> tst_EngineResume::packageRequests() const
{
    QList<Request> found;
    for (const Request &request : f->requests()) {
        if (request.path == "/files/quarv-2.0.0.zip")
            found.append(request);
    }
    return found;
}

void tst_EngineResume::verifyInstalled(const PackageFile &file)
{
    QVERIFY(f->recorder->waitFor(QStringLiteral("installed")));
    QCOMPARE(fileContent(packagePath()), file.content);
    QCOMPARE(fileContent(f->installRoot() + QStringLiteral("/2.0.0/quarv.dat")),
             QByteArray(200000, file.content == package.content ? 'p' : 'q'));
    // Nothing of the transfer is left beside the package.
    QCOMPARE(QDir(f->tempFolder()).entryList(QDir::Files),
             QStringList { QStringLiteral("quarv-2.0.0.zip") });
}

void tst_EngineResume::brokenTransferResumes_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("kept"); // bytes the first attempt delivers

    QTest::newRow("connection dropped") << int(Fault::DropAfter) << cut;
    QTest::newRow("transfer stalled") << int(Fault::Stall) << cut;
    QTest::newRow("body cut short") << int(Fault::TruncatedBody) << package.content.size() / 2;
}

// The automatic retry asks for exactly the missing bytes, with the server's
// validator, and completes the package; the first request is a plain one.
void tst_EngineResume::brokenTransferResumes()
{
    QFETCH(int, fault);
    QFETCH(int, kept);

    serve(package, [=](const Request &request, int attempt) {
        Response response = HttpsServer::fileResponse(request, package.content, etag);
        if (attempt == 1) {
            response.fault = Fault(fault);
            response.partBeforeFault = kept;
        }
        return response;
    });
    f->createEngine();
    f->engine->setStallTimeout(testTime(500));
    f->engine->install();
    verifyInstalled(package);

    const QList<Request> requests = packageRequests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests[0].headers.contains("range"));
    QVERIFY(!requests[0].headers.contains("if-range"));
    QCOMPARE(requests[1].headers.value("range"), "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(requests[1].headers.value("if-range"), etag);
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("withdrawn") });
    QVERIFY(f->host->deliveredLines().contains(
            QStringLiteral("Resuming download of '%1' at %2 bytes").arg(packagePath()).arg(kept)));
}

// Done when: two breaks, and still every byte crosses the line only once.
void tst_EngineResume::cutOffTwiceFetchesOnlyMissingBytes()
{
    const QByteArray path = "/files/quarv-2.0.0.zip";
    const qint64 sentBefore = f->server()->bodyBytesSent(path);
    serve(package, [=](const Request &request, int attempt) {
        const Response response = HttpsServer::fileResponse(request, package.content, etag);
        return attempt < 3 ? brokenAfter(response, cut) : response;
    });
    f->createEngine();
    f->engine->install();
    verifyInstalled(package);

    QCOMPARE(f->server()->bodyBytesSent(path) - sentBefore, qint64(package.content.size()));
    const QList<Request> requests = packageRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].headers.value("range"), "bytes=" + QByteArray::number(cut) + '-');
    QCOMPARE(requests[2].headers.value("range"), "bytes=" + QByteArray::number(2 * cut) + '-');
    QCOMPARE(f->recorder->errors(),
             QStringList({ QStringLiteral("withdrawn"), QStringLiteral("withdrawn") }));

    // Progress is of the whole file: it never falls back when a transfer
    // resumes, and the last report names the whole size.
    int last = 0;
    QString lastStatus;
    for (const EngineEvent &event : qAsConst(f->recorder->events)) {
        if (event.signal == QLatin1String("statusMessage")
            && event.arguments.at(0).toString().startsWith(QLatin1String("Downloading")))
            lastStatus = event.arguments.at(0).toString();
        if (event.signal != QLatin1String("progressed") || event.arguments.at(1).toInt() != 100)
            continue;
        QVERIFY2(event.arguments.at(0).toInt() >= last, "progress fell back");
        last = event.arguments.at(0).toInt();
    }
    QCOMPARE(last, 100);
    QVERIFY2(lastStatus.endsWith(QStringLiteral("(%1 of %1 complete)")
                                         .arg(formatDataSize(package.content.size()))),
             qPrintable(lastStatus));
}

// Every automatic attempt breaks off: the user's retry goes on from the
// bytes they gathered.
void tst_EngineResume::tryAgainResumes()
{
    const QByteArray path = "/files/quarv-2.0.0.zip";
    const qint64 sentBefore = f->server()->bodyBytesSent(path);
    const int piece = 30000;
    serve(package, [=](const Request &request, int attempt) {
        const Response response = HttpsServer::fileResponse(request, package.content, etag);
        return attempt <= 3 ? brokenAfter(response, piece) : response;
    });
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QVERIFY(f->recorder->errors().last().startsWith(QLatin1String("DownloadFailed(")));

    f->engine->retry();
    verifyInstalled(package);
    QCOMPARE(packageRequests().last().headers.value("range"),
             "bytes=" + QByteArray::number(3 * piece) + '-');
    QCOMPARE(f->server()->bodyBytesSent(path) - sentBefore, qint64(package.content.size()));
}

void tst_EngineResume::wholeFileAnswerRestarts_data()
{
    QTest::addColumn<bool>("fileChanged"); // else the server ignores Range
    QTest::newRow("server ignores Range") << false;
    QTest::newRow("file changed on the server") << true;
}

// A 200 to a Range request is the whole file: it replaces the kept bytes
// instead of being appended to them.
void tst_EngineResume::wholeFileAnswerRestarts()
{
    QFETCH(bool, fileChanged);

    // When the file changed, the manifest already names the new one, and
    // the first attempt still met the old file.
    const PackageFile &final = fileChanged ? otherPackage : package;
    serve(final, [=](const Request &request, int attempt) {
        if (attempt == 1)
            return brokenAfter(HttpsServer::fileResponse(request, package.content, etag), cut);
        if (fileChanged)
            return HttpsServer::fileResponse(request, otherPackage.content, "\"v2\"");
        return Response { 200, package.content, { { "ETag", etag } } };
    });
    f->createEngine();
    f->engine->install();
    verifyInstalled(final);

    const QList<Request> requests = packageRequests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].headers.value("if-range"), etag);
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("withdrawn") });
    QVERIFY(f->host->deliveredLines().contains(
            QStringLiteral("Server sent '%1' whole, downloading it from the start")
                    .arg(packagePath())));
}

void tst_EngineResume::refusedRangeRestartsOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");

    QTest::newRow("416") << 416 << QByteArray("bytes */1");
    QTest::newRow("other start") << 206 << QByteArray("bytes 0-99/100");
    QTest::newRow("not to the end") << 206 << "bytes " + QByteArray::number(cut) + "-80000/900000";
    QTest::newRow("unknown total") << 206 << "bytes " + QByteArray::number(cut) + "-99999/*";
    QTest::newRow("no Content-Range") << 206 << QByteArray();
}

// An answer that does not fit the kept bytes drops them and fetches the whole
// file at once, without a Range and without a failure shown.
void tst_EngineResume::refusedRangeRestartsOnce()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);

    serve(package, [=](const Request &request, int attempt) {
        Response response = HttpsServer::fileResponse(request, package.content, etag);
        if (attempt == 1)
            return brokenAfter(response, cut);
        if (request.headers.contains("range")) {
            response.status = status;
            response.body = package.content.mid(cut);
            response.headers.remove("Content-Range");
            if (!contentRange.isEmpty())
                response.headers.insert("Content-Range", contentRange);
        }
        return response;
    });
    f->createEngine();
    f->engine->install();
    verifyInstalled(package);

    const QList<Request> requests = packageRequests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(requests[1].headers.contains("range"));
    QVERIFY(!requests[2].headers.contains("range"));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("withdrawn") });
}

// A server that appends other bytes to the kept ones: the digest catches
// it and nothing of the package stays.
void tst_EngineResume::corruptResumedPackageIsDeleted_data()
{
    QTest::addColumn<bool>("wholeFileRight"); // what the download from the start brings
    QTest::newRow("the whole file is right") << true;
    QTest::newRow("the whole file is wrong too") << false;
}

// Resumed bytes that fail the digest came from two transfers (here the
// server changed the file under the same validator): they are deleted, and
// one download from the start decides before the user hears of a failure.
void tst_EngineResume::corruptResumedPackageIsDeleted()
{
    QFETCH(bool, wholeFileRight);

    serve(package, [=](const Request &request, int attempt) {
        const Response response = HttpsServer::fileResponse(request, package.content, etag);
        if (attempt == 1)
            return brokenAfter(response, cut);
        if (attempt == 2 || !wholeFileRight)
            return HttpsServer::fileResponse(request, otherPackage.content, etag);
        return response;
    });
    f->createEngine();
    f->engine->install();
    if (wholeFileRight) {
        verifyInstalled(package);
        QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("withdrawn") });
    } else {
        QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 2));
        QCOMPARE(
                f->recorder->errors(),
                QStringList({ QStringLiteral("withdrawn"), QStringLiteral("VerificationFailed") }));
        QCOMPARE(QDir(f->tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
    const QList<Request> requests = packageRequests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(requests.at(1).headers.contains("range"));
    QVERIFY(!requests.at(2).headers.contains("range"));
}

void tst_EngineResume::nextRunResumes_data()
{
    QTest::addColumn<QByteArrayList>("validator"); // the header the file carries
    QTest::addColumn<bool>("otherPackageNext"); // the next run's manifest names another file
    QTest::addColumn<bool>("resumes");

    const QByteArrayList byTag { "ETag", etag };
    QTest::newRow("same package") << byTag << false << true;
    QTest::newRow("by modification date")
            << QByteArrayList { "Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT" } << false << true;
    QTest::newRow("weak tag") << QByteArrayList { "ETag", "W/\"v1\"" } << false << false;
    QTest::newRow("no validator") << QByteArrayList() << false << false;
    QTest::newRow("another package at that address") << byTag << true << false;
}

// A run that ends in an error keeps the bytes it got when the server named a
// validator; the next run asks for the rest, unless its manifest names
// another file.
void tst_EngineResume::nextRunResumes()
{
    QFETCH(QByteArrayList, validator);
    QFETCH(bool, otherPackageNext);
    QFETCH(bool, resumes);

    const auto fileAnswer = [validator](const Request &request, const QByteArray &content) {
        // If-Range must repeat the validator to get the rest.
        Response response = HttpsServer::fileResponse(request, content, validator.value(1));
        response.headers.remove("ETag");
        if (!validator.isEmpty())
            response.headers.insert(validator[0], validator[1]);
        return response;
    };
    serve(package, [=](const Request &request, int attempt) {
        return attempt == 1 ? brokenAfter(fileAnswer(request, package.content), cut)
                            : Response { 500, "busy", {} };
    });
    f->createEngine();
    f->engine->install();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(QFileInfo(packagePath() + QStringLiteral(".part")).size(),
             resumes || otherPackageNext ? cut : 0);
    f->engine.reset();

    const PackageFile &next = otherPackageNext ? otherPackage : package;
    serve(next, [=](const Request &request, int) { return fileAnswer(request, next.content); });
    const int before = packageRequests().size();
    f->createEngine();
    f->engine->install();
    verifyInstalled(next);

    const Request request = packageRequests().value(before);
    QCOMPARE(request.headers.value("range"),
             resumes ? "bytes=" + QByteArray::number(cut) + '-' : QByteArray());
    QCOMPARE(request.headers.value("if-range"), resumes ? validator.value(1) : QByteArray());
}

QTEST_GUILESS_MAIN(tst_EngineResume)
#include "tst_engineresume.moc"
