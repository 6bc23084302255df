/*
 * Runs the development server as a separate process and talks to it over TLS as a client would.
 * initTestCase() fills a temporary folder and starts the server in m_shared, with one fault for
 * each path under /faults. start() reads the address and the certificate authority from the
 * server's output, and fetch() uses both for its requests. Tests that stop a server or expect it
 * to refuse its arguments run a process of their own. Requests use up the fault counts, so each
 * such path belongs to a single test.
 */
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// What remains of an answer once fetch() has deleted the reply. Header names are in lower case and
// have to be looked up that way. finished stays false if the answer did not end within the time
// limit; error can still be NoError then, so check finished where the end matters.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    bool finished = false;
};

// A running quarv-devserver and the settings it printed.
struct Server
{
    // Null until start() is called. The destructor has nothing to do then, nor when a test has
    // already waited for the process to end.
    std::unique_ptr<QProcess> process;
    QMap<QString, QString> settings; // QUARV_DOWNLOAD_SERVER and the others
    QSslConfiguration tls; // trusts the server's authority

    QString origin() const { return settings.value(QStringLiteral("QUARV_DOWNLOAD_SERVER")); }
    ~Server()
    {
        // Stopped as a person stops it, so it removes its temporary files.
        if (process && process->state() != QProcess::NotRunning) {
            // On Unix this sends SIGTERM. A server that does not end within 10 seconds is killed,
            // which leaves it no chance to clean up.
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
    }
};

// The size must be a multiple of 4: the generator writes size / 4 numbers of four bytes each, and
// up to three bytes at the end would stay uninitialised. The fixed seed gives the same bytes in
// every run.
QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(12).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// Creates missing folders above the file first. The result is false if any step fails or not all
// bytes are taken; the file is closed on return.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size();
}

} // namespace

// The development server, driven as a separate process over real TLS, with
// the certificate authority it printed.
class TestQuarvDevServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void servesThePublishedFolder();
    void answersRanges_data();
    void answersRanges();
    void servesNothingOutsideTheFolder_data();
    void servesNothingOutsideTheFolder();
    void answersAndRecordsReports();
    void statusFaults();
    void bodyFaults();
    void stall();
    void stopsOnSignalsAndCleansUp_data();
    void stopsOnSignalsAndCleansUp();
    void wrongCommandLine_data();
    void wrongCommandLine();

private:
    // Fills *server, which owns the process from the beginning. If this returns false, the
    // destructor of Server still ends whatever was started.
    bool start(Server *server, const QStringList &options);
    // Talks to m_shared and no other server. path is what follows the origin in the URL, already
    // percent-encoded.
    Fetched fetch(const QByteArray &method, const QString &path,
                  const QMap<QByteArray, QByteArray> &headers = {},
                  const QByteArray &body = {});
    // Each server that start() runs gets this same file for its reports.
    QString reportsFile() const { return m_scratch.filePath(QStringLiteral("reports.jsonl")); }

    QTemporaryDir m_scratch;
    QString m_published;
    QByteArray m_package;
    // Members are destroyed in reverse order, so as the last one the server stops while m_scratch,
    // with the folder it serves, still exists. Keep it below m_scratch.
    Server m_shared;
};

// Qt Test runs this before the other tests and skips them if it fails. The fault options have the
// form value:count:path: 404:2 answers the first two requests with 404, 1000:1 shortens one answer
// to 1000 bytes, and * in place of the count means every request.
void TestQuarvDevServer::initTestCase()
{
    m_published = m_scratch.filePath(QStringLiteral("published"));
    // 3,145,744 bytes, a multiple of 4 as randomBytes() needs. answersRanges_data() repeats this
    // size, so change both together.
    m_package = randomBytes(3 * 1024 * 1024 + 16);
    QVERIFY(writeFile(m_published + QStringLiteral("/setup/package.json"), "{\"app_name\":1}"));
    // These files all hold the package, whatever their suffix says; for the faults only the path
    // matters.
    for (const char *name : { "setup/quarv 1.0.0.zip", "faults/404.json", "faults/301.json",
                              "faults/truncate.zip", "faults/drop.zip", "faults/stall.zip" }) {
        QVERIFY(writeFile(m_published + QLatin1Char('/') + QLatin1String(name), m_package));
    }
    // Lies beside the published folder, not in it. The link made next leads back to the folder
    // above, so /outside/secret.txt names a file that exists.
    QVERIFY(writeFile(m_scratch.filePath(QStringLiteral("secret.txt")), "secret"));
    QVERIFY(QFile::link(m_scratch.path(), m_published + QStringLiteral("/outside")));
    // One server for every test but the ones that stop it; each fault has a
    // path of its own, so the order of the tests does not matter.
    QVERIFY(start(&m_shared,
                  { QStringLiteral("--install-info-text"), QStringLiteral("Hallo Welt"),
                    QStringLiteral("--status"), QStringLiteral("404:2:/faults/404.json"),
                    QStringLiteral("--status"), QStringLiteral("301:*:/faults/301.json"),
                    QStringLiteral("--truncate"), QStringLiteral("1000:1:/faults/truncate.zip"),
                    QStringLiteral("--drop"), QStringLiteral("200000:*:/faults/drop.zip"),
                    QStringLiteral("--stall"), QStringLiteral("100000:1:/faults/stall.zip") }));
}

bool TestQuarvDevServer::start(Server *server, const QStringList &options)
{
    server->process.reset(new QProcess);
    QProcess *process = server->process.get();
    // Error output goes straight to that of the test, which leaves the standard output to the
    // lines parsed below.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(QUARV_DEVSERVER_BINARY),
                   options + QStringList { QStringLiteral("--reports"), reportsFile(), m_published });
    // Three export lines, then a comment that says where the reports go.
    const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='([^']*)'$"));
    // Reads line by line up to the comment. If the server ends early or prints nothing for 30
    // seconds, the start has failed. Lines that are neither a comment nor an export are passed
    // over.
    for (;;) {
        if (!process->canReadLine() && !process->waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(process->readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            break;
        // The first group is the name and the second the value without its quotes, so export
        // NAME='value' stores value under NAME.
        const QRegularExpressionMatch match = exportLine.match(line);
        if (match.hasMatch())
            server->settings.insert(match.captured(1), match.captured(2));
    }
    // The printed authority is added to the default ones. Requests have to use this configuration,
    // as the server's certificate is checked against it.
    server->tls = QSslConfiguration::defaultConfiguration();
    // Fails unless exactly three different settings were printed and the authority file yields a
    // certificate.
    return server->settings.size() == 3
            && server->tls.addCaCertificates(
                    server->settings.value(QStringLiteral("QUARV_EXTRA_CA_CERTS")));
}

Fetched TestQuarvDevServer::fetch(const QByteArray &method, const QString &path,
                                  const QMap<QByteArray, QByteArray> &headers,
                                  const QByteArray &body)
{
    // A new manager for each call, so no request reuses a connection that an earlier one left
    // open.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_shared.origin() + path));
    request.setSslConfiguration(m_shared.tls);
    for (auto header = headers.cbegin(); header != headers.cend(); ++header)
        request.setRawHeader(header.key(), header.value());
    // A custom "HEAD" would wait for a body: Qt knows HEAD only as head().
    QNetworkReply *reply = method == "HEAD" ? network.head(request)
                                            : network.sendCustomRequest(request, method, body);
    // Set up before the event loop runs, so the signal cannot be missed. wait() below then runs
    // that loop, without which the request would make no progress.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Fetched result;
    result.finished = finished.wait(20000);
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    // Header names have no letter case in HTTP, so they are brought to one form for the lookups in
    // the tests.
    for (const QByteArray &name : reply->rawHeaderList())
        result.headers.insert(name.toLower(), reply->rawHeader(name));
    delete reply;
    return result;
}

void TestQuarvDevServer::servesThePublishedFolder()
{
    QCOMPARE(m_shared.settings.value(QStringLiteral("QUARV_SETUP_SERVER")), m_shared.origin());
    QVERIFY(m_shared.origin().startsWith(QLatin1String("https://127.0.0.1:")));

    const Fetched manifest = fetch("GET", QStringLiteral("/setup/package.json"));
    QCOMPARE(manifest.error, QNetworkReply::NoError);
    QCOMPARE(manifest.status, 200);
    QCOMPARE(manifest.body, QByteArray("{\"app_name\":1}"));
    QCOMPARE(manifest.headers.value("content-type"), QByteArray("application/json"));

    const Fetched package = fetch("GET", QStringLiteral("/setup/quarv%201.0.0.zip"));
    QCOMPARE(package.status, 200);
    QVERIFY(package.body == m_package);
    QCOMPARE(package.headers.value("accept-ranges"), QByteArray("bytes"));
    // A quote at the start means a strong tag; a weak one would begin with W/. If-Range, which
    // answersRanges() tests, works only with strong tags.
    QVERIFY(package.headers.value("etag").startsWith('"'));
    // HTTP dates are in GMT with English names, hence toUTC() and the C locale in place of the
    // system's own.
    QCOMPARE(package.headers.value("last-modified"),
             QLocale::c()
                     .toString(QFileInfo(m_published + QStringLiteral("/setup/quarv 1.0.0.zip"))
                                       .lastModified()
                                       .toUTC(),
                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                     .toLatin1());

    // HEAD must name the length of the whole file although no body follows.
    const Fetched head = fetch("HEAD", QStringLiteral("/setup/quarv%201.0.0.zip"));
    QCOMPARE(head.status, 200);
    QCOMPARE(head.headers.value("content-length"), QByteArray::number(m_package.size()));
    QVERIFY(head.body.isEmpty());
}

void TestQuarvDevServer::answersRanges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("ifRange"); // "etag" and "date" stand for the file's own
    QTest::addColumn<int>("status");
    // first and last are the positions of the first and the last byte expected in the body,
    // counted from 0 and both included.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    // Has to equal the size of m_package, which initTestCase() sets.
    const qint64 size = 3 * 1024 * 1024 + 16;
    QTest::newRow("first bytes") << QByteArray("bytes=0-9") << QByteArray() << 206 << 0LL << 9LL;
    QTest::newRow("from an offset") << QByteArray("bytes=1000000-") << QByteArray() << 206
                                    << 1000000LL << size - 1;
    // The last five bytes, at the positions 3,145,739 to 3,145,743.
    QTest::newRow("suffix") << QByteArray("bytes=-5") << QByteArray() << 206 << size - 5
                            << size - 1;
    // An end beyond the file is no error: the range is cut to the last byte, and Content-Range
    // must name that one.
    QTest::newRow("end beyond the file") << QByteArray("bytes=5-99999999") << QByteArray() << 206
                                         << 5LL << size - 1;
    // Positions count from 0, so size is the first one beyond the file. The columns 0 and -1
    // describe an empty body, which answersRanges() does not look at after a 416.
    QTest::newRow("beyond the file") << QByteArray("bytes=" + QByteArray::number(size) + '-')
                                     << QByteArray() << 416 << 0LL << -1LL;
    // Several ranges or an unknown unit are not refused: the header is ignored and the whole file
    // comes with 200.
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-6") << QByteArray() << 200 << 0LL
                                    << size - 1;
    QTest::newRow("other unit") << QByteArray("items=0-1") << QByteArray() << 200 << 0LL
                                << size - 1;
    QTest::newRow("if-range etag") << QByteArray("bytes=10-19") << QByteArray("etag") << 206
                                   << 10LL << 19LL;
    QTest::newRow("if-range date") << QByteArray("bytes=10-19") << QByteArray("date") << 206
                                   << 10LL << 19LL;
    // A condition that does not match means that the client's part may be from another state of
    // the file, so the whole file is sent and not the range.
    QTest::newRow("if-range stale etag") << QByteArray("bytes=10-19") << QByteArray("\"0-0\"")
                                         << 200 << 0LL << size - 1;
    QTest::newRow("if-range stale date")
            << QByteArray("bytes=10-19") << QByteArray("Mon, 01 Jan 2001 00:00:00 GMT") << 200
            << 0LL << size - 1;
}

void TestQuarvDevServer::answersRanges()
{
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    const QString path = QStringLiteral("/setup/quarv%201.0.0.zip");

    QMap<QByteArray, QByteArray> headers { { "Range", range } };
    if (!ifRange.isEmpty()) {
        // The file's own tag and date are known only at run time, so a HEAD request asks for them.
        // Other text is sent as the row gives it.
        const Fetched head = fetch("HEAD", path);
        headers.insert("If-Range", ifRange == "etag"       ? head.headers.value("etag")
                                           : ifRange == "date" ? head.headers.value("last-modified")
                                                               : ifRange);
    }
    const Fetched part = fetch("GET", path, headers);
    QCOMPARE(part.status, status);
    const QByteArray size = QByteArray::number(m_package.size());
    if (status == 416) {
        // After a 416 the header holds no range, only the size of the file, from which a client
        // can correct its request.
        QCOMPARE(part.headers.value("content-range"), "bytes */" + size);
        return;
    }
    // Both ends are included, hence the + 1: 10 to 19 are 10 bytes, and 0 to size - 1 is the whole
    // file.
    QVERIFY(part.body == m_package.mid(int(first), int(last - first + 1)));
    if (status == 206) {
        QCOMPARE(part.headers.value("content-range"),
                 "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + size);
    } else {
        QVERIFY(!part.headers.contains("content-range"));
    }
}

// The folder two levels above the files in /setup holds secret.txt, so the first four paths aim at
// a file that exists, by dots, encoded dots, encoded backslashes and a link. A folder and a
// missing file have to give the same 404.
void TestQuarvDevServer::servesNothingOutsideTheFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("dot-dot") << QStringLiteral("/setup/../../secret.txt");
    QTest::newRow("escaped dot-dot") << QStringLiteral("/setup/%2e%2e/%2e%2e/secret.txt");
    QTest::newRow("backslash") << QStringLiteral("/setup/..%5C..%5Csecret.txt");
    QTest::newRow("link out") << QStringLiteral("/outside/secret.txt");
    QTest::newRow("folder") << QStringLiteral("/setup");
    QTest::newRow("missing") << QStringLiteral("/setup/package-beta.json");
}

void TestQuarvDevServer::servesNothingOutsideTheFolder()
{
    QFETCH(QString, path);
    // QUrl would resolve the dots itself; the raw request line keeps them.
    QSslSocket socket;
    socket.setSslConfiguration(m_shared.tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(QUrl(m_shared.origin()).port()));
    QVERIFY(socket.waitForEncrypted(20000));
    // Connection: close makes the server end the connection after its answer, which ends the loop
    // below before its time limit.
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(20000))
        answer += socket.readAll();
    answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 404 "), answer.constData());
    // The requested path contains this word in four of the rows, so the error answer must not
    // repeat the path either.
    QVERIFY(!answer.contains("secret"));
}

void TestQuarvDevServer::answersAndRecordsReports()
{
    QFile reports(reportsFile());
    QVERIFY(reports.open(QIODevice::ReadOnly));
    QVERIFY(reports.seek(reports.size())); // the lines of this test follow
    const QString endpoint = QStringLiteral("/system/api/json/setup");
    // The password contains a colon itself. Only the first colon ends the user name, which the
    // report must show without any of the rest.
    const QMap<QByteArray, QByteArray> headers {
        { "Content-Type", "application/json" },
        { "Accept-Language", "de-DE" },
        { "Authorization", "Basic " + QByteArray("alice:pa55:word").toBase64() },
    };
    const QByteArray opened = R"({"action":"opened","mode":"install","version":"1.3.1",
        "os":"windows","os_version":"10.0.19045","os_bits":64,"elevated":false})";
    const Fetched first = fetch("POST", endpoint, headers, opened);
    QCOMPARE(first.status, 200);
    QVERIFY(first.headers.value("content-type").startsWith("application/json"));
    const QJsonObject answer = QJsonDocument::fromJson(first.body).object();
    const QString uid = answer.value(QStringLiteral("uid")).toString();
    QVERIFY(!uid.isEmpty());
    QCOMPARE(answer.value(QStringLiteral("install_info_text")).toString(),
             QStringLiteral("Hallo Welt"));

    // The installation keeps its identifier; another one gets its own.
    const QByteArray started = R"({"action":"started","mode":"install","uid":")" + uid.toUtf8()
            + R"("})";
    QCOMPARE(QJsonDocument::fromJson(fetch("POST", endpoint, { { "Content-Type", "application/json" } },
                                           started)
                                             .body)
                     .object()
                     .value(QStringLiteral("uid"))
                     .toString(),
             uid);
    // The same report as the first one, again without an identifier, has to count as a new
    // installation.
    const QString other = QJsonDocument::fromJson(fetch("POST", endpoint, {}, opened).body)
                                  .object()
                                  .value(QStringLiteral("uid"))
                                  .toString();
    QVERIFY(!other.isEmpty() && other != uid);

    // An array is valid JSON but no report, and GET is not allowed here. Neither request may add a
    // line: the three lines counted below are the two of the first installation and the one of the
    // second.
    QCOMPARE(fetch("POST", endpoint, {}, "[1]").status, 400);
    QCOMPARE(fetch("GET", endpoint).status, 405);

    // Continues at the position set at the start, so reports recorded before this test are left
    // out.
    const QByteArray text = reports.readAll();
    QVERIFY(!text.contains("pa55"));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    const QJsonObject line = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(line.value(QStringLiteral("action")).toString(), QStringLiteral("opened"));
    QCOMPARE(line.value(QStringLiteral("mode")).toString(), QStringLiteral("install"));
    QCOMPARE(line.value(QStringLiteral("version")).toString(), QStringLiteral("1.3.1"));
    QCOMPARE(line.value(QStringLiteral("os")).toString(), QStringLiteral("windows"));
    QCOMPARE(line.value(QStringLiteral("os_version")).toString(), QStringLiteral("10.0.19045"));
    QCOMPARE(line.value(QStringLiteral("os_bits")).toInt(), 64);
    // Compared as a JSON value because toBool() would give false for a missing field as well.
    QCOMPARE(line.value(QStringLiteral("elevated")), QJsonValue(false));
    // The first report carried no identifier. The one it received in the answer is recorded apart
    // from it, as answered_uid.
    QCOMPARE(line.value(QStringLiteral("uid")).toString(), QString());
    QCOMPARE(line.value(QStringLiteral("answered_uid")).toString(), uid);
    QCOMPARE(line.value(QStringLiteral("accept_language")).toString(), QStringLiteral("de-DE"));
    QCOMPARE(line.value(QStringLiteral("user")).toString(), QStringLiteral("alice"));
    const QJsonObject second = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(second.value(QStringLiteral("uid")).toString(), uid);
    // The second report was sent without Authorization, so the field must be absent, not merely
    // empty.
    QVERIFY(!second.contains(QStringLiteral("user")));
}

void TestQuarvDevServer::statusFaults()
{
    // The fault has a count of 2: two requests use it up, and the third gets the file.
    QCOMPARE(fetch("GET", QStringLiteral("/faults/404.json")).status, 404);
    QCOMPARE(fetch("GET", QStringLiteral("/faults/404.json")).status, 404);
    QCOMPARE(fetch("GET", QStringLiteral("/faults/404.json")).status, 200);
    // This fault does not run out. Location names the very path that was asked for, so a client
    // that follows it meets the 301 again.
    for (int i = 0; i < 3; ++i) {
        const Fetched moved = fetch("GET", QStringLiteral("/faults/301.json"));
        QCOMPARE(moved.status, 301);
        QCOMPARE(moved.headers.value("location"), m_shared.origin().toUtf8() + "/faults/301.json");
    }
}

void TestQuarvDevServer::bodyFaults()
{
    // Truncated: a complete answer of a shorter file.
    const Fetched truncated = fetch("GET", QStringLiteral("/faults/truncate.zip"));
    QCOMPARE(truncated.error, QNetworkReply::NoError);
    QCOMPARE(truncated.status, 200);
    QVERIFY(truncated.body == m_package.left(1000));
    // The count of 1 is used up, so the same path now gives the whole file.
    QVERIFY(fetch("GET", QStringLiteral("/faults/truncate.zip")).body == m_package);

    // Dropped: the connection ends before the answer does (every time, as
    // Qt itself tries again after a connection ends early), and the client
    // gets every byte before the cut, as a download that resumes needs.
    const Fetched dropped = fetch("GET", QStringLiteral("/faults/drop.zip"));
    // Tells a connection that really ended from a wait that ran out of time.
    QVERIFY(dropped.finished);
    QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
    QVERIFY(dropped.body == m_package.left(200000));
}

// fetch() is of no use here, as it waits for the end of an answer that does not end.
void TestQuarvDevServer::stall()
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_shared.origin() + QStringLiteral("/faults/stall.zip")));
    request.setSslConfiguration(m_shared.tls);
    QNetworkReply *reply = network.get(request);
    // Counted as it arrives: Qt reports progress at most every 100 ms.
    QTRY_COMPARE_WITH_TIMEOUT(reply->bytesAvailable(), 100000LL, 20000);
    // Nothing more comes, and the answer does not end.
    QTest::qWait(300);
    QCOMPARE(reply->bytesAvailable(), 100000LL);
    QVERIFY(!reply->isFinished());
    // Gives up the unfinished request, so the next one does not share the test with an open
    // download.
    delete reply;
    // The next request of the file is served in full.
    QVERIFY(fetch("GET", QStringLiteral("/faults/stall.zip")).body == m_package);
}

void TestQuarvDevServer::stopsOnSignalsAndCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestQuarvDevServer::stopsOnSignalsAndCleansUp()
{
    QFETCH(int, signal);
    Server server;
    QVERIFY(start(&server, {}));
    const QString authority = server.settings.value(QStringLiteral("QUARV_EXTRA_CA_CERTS"));
    QVERIFY(QFile::exists(authority));
    ::kill(pid_t(server.process->processId()), signal);
    QVERIFY(server.process->waitForFinished(20000));
    // The server has to handle the signal and leave by itself: a process that dies from a signal
    // is reported as CrashExit.
    QCOMPARE(server.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process->exitCode(), 0);
    // The temporary folder around the authority file has to be gone, not just the file.
    QVERIFY(!QFileInfo::exists(QFileInfo(authority).path()));
}

// The folder "." exists, so in the last four rows the option alone is wrong: 404:1 names no path,
// 99 is no three-digit status, a count has to be at least 1, and ports end at 65535.
void TestQuarvDevServer::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no folder") << QStringList();
    QTest::newRow("missing folder") << QStringList { QStringLiteral("/nonexistent/folder") };
    QTest::newRow("fault without path")
            << QStringList { QStringLiteral("--status"), QStringLiteral("404:1"),
                             QStringLiteral(".") };
    QTest::newRow("status out of range")
            << QStringList { QStringLiteral("--status"), QStringLiteral("99:1:/a"),
                             QStringLiteral(".") };
    QTest::newRow("count zero") << QStringList { QStringLiteral("--drop"), QStringLiteral("5:0:/a"),
                                                 QStringLiteral(".") };
    QTest::newRow("bad port") << QStringList { QStringLiteral("--port"), QStringLiteral("70000"),
                                               QStringLiteral(".") };
}

void TestQuarvDevServer::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(QUARV_DEVSERVER_BINARY), arguments);
    // A server that accepted the arguments would keep running, so the test fails here after 20
    // seconds.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 2);
    // Standard output is where the export lines go, so after an error it has to stay empty; the
    // message belongs on the error output.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().startsWith("quarv-devserver: "));
}

QTEST_GUILESS_MAIN(TestQuarvDevServer)
#include "tst_quarvdevserver.moc"
