#include "transfer/partialdownload.h"

#include "files/filetree.h"
#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <algorithm>

namespace {

const QString addressKey = QStringLiteral("url_sha256");
const QString digestKey = QStringLiteral("sha512");
const QString validatorKey = QStringLiteral("validator");

// Whether a validator can be kept in the record and sent back in If-Range
// exactly as it came: visible ASCII and spaces, as every real ETag and date
// is. Other bytes (a NUL, a line break, text that is not UTF-8) would change
// on the way, and the kept bytes could never be resumed.
bool isUsableValidator(const QByteArray &validator)
{
    return !validator.isEmpty() && std::all_of(validator.cbegin(), validator.cend(), [](char c) {
        return c >= ' ' && c <= '~';
    });
}

// The validator If-Range may carry: a strong ETag, else the Last-Modified
// date. A weak ETag ("W/...") never may, as it does not promise equal bytes.
QByteArray validatorOf(const QNetworkReply *reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (isUsableValidator(etag) && !etag.startsWith("W/"))
        return etag;
    const QByteArray date = reply->rawHeader("Last-Modified").trimmed();
    return isUsableValidator(date) ? date : QByteArray();
}

// The record names the address by its digest: an address may carry a token
// that has no business in a file.
QString addressDigest(const QString &address)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool parseOffset(const QByteArray &text, qint64 *value)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// Whether "bytes FIRST-LAST/TOTAL" is exactly the rest of a file from first
// on: the whole remainder, of a known total.
bool isRestFrom(const QByteArray &contentRange, qint64 first)
{
    const QByteArray text = contentRange.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    const QByteArray range = text.mid(6).trimmed();
    const int dash = range.indexOf('-');
    const int slash = range.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    qint64 start = 0;
    qint64 last = 0;
    qint64 total = 0;
    return parseOffset(range.left(dash), &start)
            && parseOffset(range.mid(dash + 1, slash - dash - 1), &last)
            && parseOffset(range.mid(slash + 1), &total) && start == first && last >= start
            && last == total - 1;
}

} // namespace

PartialDownload::PartialDownload(const QString &path, const QString &address,
                                 const QByteArray &sha512)
    : m_path(path)
    , m_folderPath(QFileInfo(path).absolutePath())
    , m_name(QFileInfo(path).fileName())
    , m_address(address)
    , m_sha512(sha512)
{ }

PartialDownload::~PartialDownload()
{
    if (m_opened)
        suspend();
}

bool PartialDownload::fail(const QString &what, const QString &name)
{
    m_systemError = platform::GetLastError();
    m_error = QStringLiteral("%1 '%2' (error %3)")
                      .arg(what, QDir(m_folderPath).filePath(name))
                      .arg(m_systemError);
    return false;
}

// The partial file as it is (keep) or made anew, open for writing.
bool PartialDownload::openPartial(bool keep)
{
    // Kept for the calls below: platformText points into it.
    const QString name = partialName();
    if (keep) {
        m_handle.reset(platform::OpenFileBeneath(m_folder.get(), platformText(name),
                                                 platform::GENERIC_READ | platform::GENERIC_WRITE));
    } else if (removeBeneath(name)) {
        m_handle.reset(platform::CreateFileBeneath(m_folder.get(), platformText(name)));
    }
    m_partialSize = 0;
    if (!m_handle)
        return m_error.isEmpty() ? fail(QStringLiteral("Cannot open"), partialName()) : false;
    m_file = std::make_unique<HandleDevice>(m_handle.get());
    return m_file->open(QIODevice::ReadWrite);
}

// Closes the partial file; gives its size when it was last open.
qint64 PartialDownload::closePartial()
{
    if (m_file)
        m_partialSize = m_file->size();
    m_file.reset();
    m_handle.reset();
    return m_partialSize;
}

// Deletes a file (or a link, as a link) in the folder; true when none is
// left. A folder of that name is not this download's: it stays.
bool PartialDownload::removeBeneath(const QString &name)
{
    return removeFileBeneath(m_folder.get(), name) || fail(QStringLiteral("Cannot remove"), name);
}

void PartialDownload::restartDigest()
{
    m_hash.reset();
    if (m_observer)
        m_observer->fileRestarted();
}

void PartialDownload::addToDigest(const QByteArray &data)
{
    m_hash.addData(data);
    if (m_observer)
        m_observer->fileData(data);
}

bool PartialDownload::digestKeptBytes()
{
    constexpr qint64 pieceSize = 1024 * 1024;
    while (!m_file->atEnd()) {
        const QByteArray piece = m_file->read(pieceSize);
        if (piece.isEmpty())
            return false;
        addToDigest(piece);
    }
    return true;
}

bool PartialDownload::open()
{
    closePartial();
    m_opened = true;
    m_error.clear();
    m_systemError = 0;
    m_broken = false;
    m_answer = Answer::Pending;
    m_keptSize = 0;
    restartDigest();
    m_folder.reset(platform::OpenFolderForWorkBeneath(
            platformText(QDir::toNativeSeparators(m_folderPath))));
    if (!m_folder) {
        m_systemError = platform::GetLastError();
        m_error = QStringLiteral("Cannot open the folder '%1' (error %2)")
                          .arg(m_folderPath)
                          .arg(m_systemError);
        return false;
    }
    if (readRecord() && openPartial(true) && m_file->size() > 0) {
        // The kept bytes count towards the digest of the whole file; read in
        // pieces, however large they are.
        if (digestKeptBytes() && m_file->atEnd()) {
            m_keptSize = m_file->pos();
            m_resumable = true;
            return true;
        }
    }
    closePartial();
    m_error.clear();
    m_systemError = 0;
    m_resumable = false;
    restartDigest();
    return removeBeneath(recordName()) && openPartial(false);
}

RawHeaders PartialDownload::requestHeaders() const
{
    if (m_keptSize == 0)
        return {};
    return { { "Range", "bytes=" + QByteArray::number(m_keptSize) + '-' },
             { "If-Range", m_validator } };
}

PartialDownload::Answer PartialDownload::accept(const QNetworkReply *reply)
{
    if (m_answer != Answer::Pending)
        return m_answer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
        m_answer = Answer::FromStart;
        // Old bytes left in the file would corrupt the copy: it fails to write.
        m_broken = !restartEmpty();
        m_validator = validatorOf(reply);
        m_resumable = !m_broken && !m_validator.isEmpty() && writeRecord();
    } else if (m_keptSize > 0 && status == 206) {
        m_answer = isRestFrom(reply->rawHeader("Content-Range"), m_keptSize) ? Answer::Rest
                                                                             : Answer::Refused;
    } else if (m_keptSize > 0 && status == 416) {
        m_answer = Answer::Refused;
    } else {
        // Kept bytes stay as they are: an error page says nothing about them.
        m_answer = Answer::NotData;
    }
    return m_answer;
}

bool PartialDownload::restartEmpty()
{
    restartDigest();
    m_resumable = false;
    if (!removeBeneath(recordName()))
        return false;
    if (m_keptSize == 0)
        return true;
    closePartial();
    return openPartial(false);
}

bool PartialDownload::write(const QByteArray &data)
{
    if (data.isEmpty() || (m_answer != Answer::FromStart && m_answer != Answer::Rest))
        return true;
    if (m_broken || !m_file)
        return false;
    if (m_file->write(data) != data.size()) {
        m_systemError = platform::GetLastError();
        m_error = m_file->errorString();
        return false;
    }
    // Once in the file: what an observer made of the bytes is never ahead
    // of what a later attempt finds kept.
    addToDigest(data);
    return true;
}

qint64 PartialDownload::suspend()
{
    const qint64 size = closePartial();
    const qint64 kept = m_resumable ? size : 0;
    if (kept == 0)
        discard();
    m_opened = false;
    return kept;
}

bool PartialDownload::finish()
{
    // Written without a buffer: what a write took is in the file.
    const bool open = m_file != nullptr;
    closePartial();
    return open;
}

QByteArray PartialDownload::digest() const
{
    return m_hash.result();
}

bool PartialDownload::commit()
{
    // Settled: the file under its real name is no longer this one's to remove.
    m_opened = false;
    m_resumable = false;
    closePartial();
    // A record left without its partial file is thrown away by the next
    // open() for this file; the file itself is what counts here.
    static_cast<void>(removeBeneath(recordName()));
    // One step: the new file takes the name over the old one (or a link
    // there, as a link), so a failure (a scanner holding the file, a full
    // disk) leaves the old file as it was.
    if (platform::MoveFileBeneath(m_folder.get(), platformText(partialName()),
                                  platformText(m_name)))
        return true;
    return fail(QStringLiteral("Cannot rename"), partialName());
}

void PartialDownload::discard()
{
    m_opened = false;
    m_resumable = false;
    closePartial();
    if (!m_folder)
        return;
    // What cannot be deleted now is no danger: the next open() for this file
    // throws away a partial file without its record, and a partial file
    // with its record is resumed only if the server confirms (If-Range)
    // that its bytes are still the file's.
    static_cast<void>(removeBeneath(partialName()));
    static_cast<void>(removeBeneath(recordName()));
}

bool PartialDownload::readRecord()
{
    const platform::UniqueHandle handle(platform::OpenFileBeneath(
            m_folder.get(), platformText(recordName()), platform::GENERIC_READ));
    HandleDevice file(handle.get());
    if (!handle || !file.open(QIODevice::ReadOnly))
        return false;
    // A record is a few hundred bytes; anything larger is not one of ours.
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    m_validator = record.value(validatorKey).toString().toUtf8();
    return record.value(addressKey).toString() == addressDigest(m_address)
            && QByteArray::fromHex(record.value(digestKey).toString().toLatin1()) == m_sha512
            && !m_sha512.isEmpty() && isUsableValidator(m_validator);
}

bool PartialDownload::writeRecord()
{
    const QJsonObject record { { addressKey, addressDigest(m_address) },
                               { digestKey, QString::fromLatin1(m_sha512.toHex()) },
                               { validatorKey, QString::fromUtf8(m_validator) } };
    const QByteArray data = QJsonDocument(record).toJson(QJsonDocument::Compact);
    return saveFileBeneath(
            m_folder.get(), recordName(),
            [&data](QIODevice &file) { return file.write(data) == data.size(); }, 0644);
}
