#pragma once

#include "crypto/primitives.h"
#include "transfer/getrequest.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class QNetworkReply;

// A download into "<path>.part" that a broken transfer does not throw away.
// The data is hashed as it arrives; the file takes its real name only through
// commit(), once the caller has checked the digest, so a file under the real
// name is always whole.
//
// Beside the partial file, "<path>.part.resume" records what the bytes belong
// to: the address (as its SHA-256 digest), the expected digest and the
// server's validator (its ETag, else its Last-Modified date). A later attempt
// for the same address and digest asks only for the rest, with If-Range, so a
// file that changed on the server is sent whole instead of being stitched
// onto the old bytes.
class PartialDownload
{
public:
    // What the server's answer means for the data that follows.
    enum class Answer {
        Pending, // no answer taken yet
        FromStart, // the whole file follows: the partial file starts empty
        Rest, // the missing bytes follow: they are appended
        Refused, // the server will not send the rest: start again from zero
        NotData, // an error or other answer whose body is not the file
    };

    PartialDownload(const QString &path, const QString &address, const QByteArray &sha512);
    // Suspends a transfer that was neither committed nor discarded.
    ~PartialDownload();
    PartialDownload(const PartialDownload &) = delete;
    PartialDownload &operator=(const PartialDownload &) = delete;

    QString path() const { return m_path; }
    QString partialPath() const { return m_file.fileName(); }
    QByteArray expectedDigest() const { return m_sha512; }
    // The last file error, in English.
    QString errorString() const
    {
        return m_commitError.isEmpty() ? m_file.errorString() : m_commitError;
    }

    // Opens the partial file. Bytes kept by an earlier attempt for the same
    // address and digest, with a validator, are kept and hashed again;
    // anything else is truncated. False when the file cannot be opened.
    bool open();
    // The bytes kept by an earlier attempt that the request skips.
    qint64 keptSize() const { return m_keptSize; }
    // "Range" and "If-Range" when bytes are kept; nothing otherwise, so a
    // first attempt sends a plain request.
    RawHeaders requestHeaders() const;

    // Takes the status and headers of the reply once they are there; later
    // calls give the first answer again.
    Answer accept(const QNetworkReply *reply);
    Answer answer() const { return m_answer; }
    // The bytes before the reply's body: the kept ones when the rest follows.
    qint64 offset() const { return m_answer == Answer::Rest ? m_keptSize : 0; }

    // Closes the file of a transfer that failed: it stays for a later attempt
    // when that can resume it, else it is removed. Gives the bytes kept.
    qint64 suspend();

    // Appends the file's data and adds it to the digest; false when not all
    // of it was written. Data of an answer that is not the file is dropped.
    bool write(const QByteArray &data);
    // Flushes and closes the file; false when that failed.
    bool finish();
    // The digest of the whole file so far, kept bytes included.
    QByteArray digest() const;
    // Gives the finished file its real name in one step, replacing a file of
    // that name, and forgets what was needed to resume. When that fails, a
    // file of that name stays as it was.
    bool commit();
    // Closes and deletes the partial file and its record.
    void discard();

private:
    QString recordPath() const;
    bool readRecord();
    bool writeRecord();
    bool restartEmpty();

    const QString m_path;
    const QString m_address;
    const QByteArray m_sha512;
    QFile m_file;
    QString m_commitError; // why the last commit failed
    Crypto::Sha512 m_hash;
    QByteArray m_validator; // of the bytes in the partial file
    qint64 m_keptSize = 0;
    Answer m_answer = Answer::Pending;
    bool m_opened = false;
    // A record with a validator describes the partial file's bytes.
    bool m_resumable = false;
    // The partial file could not be emptied for a whole new copy.
    bool m_broken = false;
};
