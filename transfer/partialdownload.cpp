#include "transfer/partialdownload.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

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
    , m_address(address)
    , m_sha512(sha512)
    , m_file(path + QStringLiteral(".part"))
{ }

PartialDownload::~PartialDownload()
{
    if (m_opened)
        suspend();
}

QString PartialDownload::recordPath() const
{
    return m_file.fileName() + QStringLiteral(".resume");
}

bool PartialDownload::open()
{
    m_opened = true;
    m_commitError.clear();
    m_broken = false;
    m_answer = Answer::Pending;
    m_keptSize = 0;
    m_hash.reset();
    if (readRecord() && QFileInfo(m_file.fileName()).size() > 0
        && m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        // The kept bytes count towards the digest of the whole file; read in
        // pieces, however large they are.
        if (m_hash.addData(&m_file) && m_file.atEnd()) {
            m_keptSize = m_file.pos();
            m_resumable = true;
            return true;
        }
        m_file.close();
    }
    m_resumable = false;
    QFile::remove(recordPath());
    m_hash.reset();
    // Unbuffered, so that a full disk shows at the write that meets it.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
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
    m_hash.reset();
    m_resumable = false;
    QFile::remove(recordPath());
    if (m_keptSize == 0)
        return true;
    return m_file.resize(0) && m_file.seek(0);
}

bool PartialDownload::write(const QByteArray &data)
{
    if (data.isEmpty() || (m_answer != Answer::FromStart && m_answer != Answer::Rest))
        return true;
    m_hash.addData(data);
    return !m_broken && m_file.write(data) == data.size();
}

qint64 PartialDownload::suspend()
{
    m_file.close();
    const qint64 kept = m_resumable ? QFileInfo(m_file.fileName()).size() : 0;
    if (kept == 0)
        discard();
    m_opened = false;
    return kept;
}

bool PartialDownload::finish()
{
    m_file.close();
    return m_file.error() == QFileDevice::NoError;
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
    QFile::remove(recordPath());
    m_file.close();
    // One step, as QSaveFile does it: the new file takes the name over the
    // old one, so a failure (a scanner holding the file, a full disk) leaves
    // the old file as it was. QFile::rename would need the name free first.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(m_file.fileName().toStdU16String()),
                            std::filesystem::path(m_path.toStdU16String()), error);
    m_commitError = error ? QString::fromStdString(error.message()) : QString();
    return !error;
}

void PartialDownload::discard()
{
    m_opened = false;
    m_resumable = false;
    m_file.close();
    m_file.remove();
    QFile::remove(recordPath());
}

bool PartialDownload::readRecord()
{
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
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
    QSaveFile file(recordPath());
    return file.open(QIODevice::WriteOnly)
            && file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) >= 0
            && file.commit();
}
