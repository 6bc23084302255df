// The development server's request parser, fed what a client sends on one
// connection, with the Range header and the file look-up of each request.
// Promises: no crash; every request taken is exactly its head and the body
// its Content-Length names, and leaves the buffer; a range to serve lies in
// the file; a path served names a regular file inside the published folder,
// whatever escapes, ".." or links it tries.
#include "tests/fuzz/fuzzsupport.h"

#include "tools/quarv-devserver/byterange.h"
#include "tools/quarv-devserver/devserver.h"
#include "tools/quarv-devserver/requestparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

DevServer *server = nullptr;
QString published;

void checkRange(const QByteArray &header, qint64 size)
{
    const ByteRange range = ByteRange::parse(header, size);
    if (range.outcome == ByteRange::Part)
        FUZZ_CHECK(range.first >= 0 && range.first <= range.last && range.last < size);
    else if (range.outcome == ByteRange::Whole)
        FUZZ_CHECK(range.first == 0 && range.length() == size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    // The published folder holds a file; beside it lies one that must never
    // be served, and a link inside leads to it.
    const QString scratch = fuzzScratchFolder();
    QDir().mkpath(scratch + QStringLiteral("/published/setup"));
    fuzzWriteFile(scratch + QStringLiteral("/published/setup/package.json"), "{}");
    fuzzWriteFile(scratch + QStringLiteral("/secret"), "secret");
    QFile::link(QStringLiteral("../../secret"), scratch + QStringLiteral("/published/setup/link"));
    published = QFileInfo(scratch + QStringLiteral("/published")).canonicalFilePath();
    DevServer::Options options;
    options.folder = published;
    server = new DevServer(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer = fuzzBytes(data, size);
    for (;;) {
        const int before = buffer.size();
        HttpRequest request;
        const RequestParse parse = takeHttpRequest(&buffer, &request);
        if (parse.outcome == RequestParse::Refused)
            FUZZ_CHECK(parse.status >= 400 && !parse.text.isEmpty());
        if (parse.outcome != RequestParse::Complete) {
            FUZZ_CHECK(parse.outcome == RequestParse::Refused || buffer.size() == before);
            return 0;
        }
        const int headEnd = before - buffer.size() - request.body.size();
        FUZZ_CHECK(headEnd >= 4 && buffer.size() < before);
        FUZZ_CHECK(request.body.size() == request.headers.value("content-length", "0").toLongLong());
        for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header)
            FUZZ_CHECK(header.key() == header.key().toLower());

        for (const qint64 fileSize : { qint64(0), qint64(1), qint64(1000), qint64(1) << 40 })
            checkRange(request.headers.value("range"), fileSize);

        const QString file = server->localFile(request.path());
        if (!file.isEmpty()) {
            FUZZ_CHECK(file.startsWith(published + QLatin1Char('/')));
            FUZZ_CHECK(QFileInfo(file).isFile() && QFileInfo(file).canonicalFilePath() == file);
        }
    }
}
