#pragma once

#include "archive/extractarchive.h"
#include "platform/types.h"

#include <QString>

#include <memory>

class QIODevice;
class StreamExtractionPrivate;

// Unpacks a ZIP archive into destination while its bytes arrive, so that
// little is left to do when the last one has come. Each entry's data is
// unpacked as it streams in (ZipStreamReader) to a file of its own (see
// below where), flushed to the disk and its SHA-512 taken on
// the way. Only the central directory, which comes last, says what an
// entry is (its name's encoding, whether it is a link, its permissions), so
// the entries take their places in finish(): the directory is read as the
// file reader reads it and must describe exactly the entries that came, in
// their order (names, sizes, CRC-32s, nothing between them or twice); then
// the same extraction as extractArchive's, with all its checks, puts each
// unpacked file in place by a rename beneath destination's handle. The
// outcome and the files are those of extractArchive on the same archive.
//
// An entry whose header every reading names alike, with a name that is
// acceptable, is written where that name says as it streams, so that no
// rename is left for it; any other goes to the folder of unpacked entries.
// finish() puts the files written in place back among the unpacked ones
// when the directory reads any of them otherwise, or holds a link (which
// might lead a path elsewhere), and removes them when it refuses the
// archive. An entry name that no reading could make acceptable stops the
// stream as soon as its header came. Failures are final and leave what was
// written in destination, for the caller to remove.
class StreamExtraction
{
public:
    explicit StreamExtraction(const QString &destination);
    ~StreamExtraction();
    StreamExtraction(const StreamExtraction &) = delete;
    StreamExtraction &operator=(const StreamExtraction &) = delete;

    // The next bytes of the archive; false once the stream failed.
    [[nodiscard]] bool feed(const char *data, qint64 size);
    qint64 bytesFed() const;

    // Ends the stream: archive is the whole archive that was fed, open for
    // reading and seekable (the downloaded package's LockedFile), of which
    // only the directory is read; or null when keptDirectory(), and the
    // directory is read from the bytes that were fed. True when every entry
    // is in its place; progress and files as for extractArchive.
    [[nodiscard]] bool finish(QIODevice *archive, const ExtractProgress &progress,
                              QList<ExtractedFile> *files = nullptr);

    // Whether the entries have ended and every byte fed since was kept (the
    // directory and the end records, up to 16 MiB), so that finish() needs
    // no file: what it reads is then exactly what was fed.
    bool keptDirectory() const;

    // Whether the archive could not be followed as it streamed in
    // (ZipStreamReader::cannotFollow), or unpacked to more than a hundred
    // times the bytes that had come (past 64 MiB), which is not written
    // before the archive's digest was checked: only extractArchive can
    // unpack it then. The stream then fails, or would fail, without a
    // verdict on the archive.
    bool needsTheFile() const;

    // Why it failed, in English, for the log; and the system's error code of
    // the call that failed (a full disk, say), 0 when the archive failed.
    QString errorString() const;
    platform::DWORD systemError() const;

private:
    std::unique_ptr<StreamExtractionPrivate> d;
};
