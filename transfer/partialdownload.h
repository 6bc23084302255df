#pragma once

#include "crypto/primitives.h"
#include "files/handledevice.h"
#include "platform/handle.h"
#include "transfer/getrequest.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QNetworkReply;

// Is told every byte of a download's file, in order, as it goes into the
// digest: the kept bytes as they are read again, then the reply's. A
// restart means that what came before is no part of the file any more.
class DownloadObserver
{
public:
    virtual ~DownloadObserver() = default;
    virtual void fileRestarted() = 0;
    virtual void fileData(const QByteArray &data) = 0;
};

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
//
// All of it happens beneath the folder's handle, opened by open(), and never
// through a link: another program of the user that puts a link in the
// folder's place or in a file's place while an elevated installer downloads
// redirects nothing (platform/files.h).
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
    QString partialPath() const { return m_path + QStringLiteral(".part"); }
    QByteArray expectedDigest() const { return m_sha512; }
    // The last file error, in English.
    QString errorString() const { return m_error; }
    // The system's error code of the last step that failed (a full disk, a
    // file another program holds), or 0.
    platform::DWORD systemError() const { return m_systemError; }

    // The observer (which must outlive the transfer, or be unset) follows
    // the file from the next open() on.
    void setObserver(DownloadObserver *observer) { m_observer = observer; }

    // Opens the folder and the partial file. Bytes kept by an earlier
    // attempt for the same address and digest, with a validator, are kept
    // and hashed again; anything else is thrown away. False when the folder
    // is a link or the file cannot be opened.
    [[nodiscard]] bool open();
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
    [[nodiscard]] bool write(const QByteArray &data);
    // Closes the file; false when that failed.
    [[nodiscard]] bool finish();
    // The digest of the whole file so far, kept bytes included.
    QByteArray digest() const;
    // Gives the finished file its real name in one step, replacing a file of
    // that name, and forgets what was needed to resume. When that fails, a
    // file of that name stays as it was.
    [[nodiscard]] bool commit();
    // Closes and deletes the partial file and its record.
    void discard();

private:
    QString partialName() const { return m_name + QStringLiteral(".part"); }
    QString recordName() const { return m_name + QStringLiteral(".part.resume"); }
    bool fail(const QString &what, const QString &name);
    [[nodiscard]] bool openPartial(bool keep);
    qint64 closePartial();
    [[nodiscard]] bool removeBeneath(const QString &name);
    [[nodiscard]] bool readRecord();
    [[nodiscard]] bool writeRecord();
    [[nodiscard]] bool restartEmpty();
    void restartDigest();
    void addToDigest(const QByteArray &data);
    [[nodiscard]] bool digestKeptBytes();

    const QString m_path;
    const QString m_folderPath;
    const QString m_name;
    const QString m_address;
    const QByteArray m_sha512;
    platform::UniqueHandle m_folder; // from open() on
    platform::UniqueHandle m_handle; // the partial file while it is open
    std::unique_ptr<HandleDevice> m_file;
    qint64 m_partialSize = 0; // of the partial file when it was closed
    QString m_error; // why the last step failed
    platform::DWORD m_systemError = 0;
    Crypto::Sha512 m_hash;
    DownloadObserver *m_observer = nullptr;
    QByteArray m_validator; // of the bytes in the partial file
    qint64 m_keptSize = 0;
    Answer m_answer = Answer::Pending;
    bool m_opened = false;
    // A record with a validator describes the partial file's bytes.
    bool m_resumable = false;
    // The partial file could not be emptied for a whole new copy.
    bool m_broken = false;
};
