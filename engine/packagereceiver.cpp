/*
 * Streams data into a partial file and a running hash; the calls go open(), write() for each
 * piece, finish(), then digest() for the caller to compare before commit() or discard().
 */
#include "engine/packagereceiver.h"

PackageReceiver::PackageReceiver(const QString &path, QCryptographicHash::Algorithm algorithm)
    : m_path(path)
    , m_file(path + QStringLiteral(".part"))
    , m_hash(algorithm)
{ }

PackageReceiver::~PackageReceiver()
{
    // After finish() the file is closed, so the destructor leaves it on disk for commit() or
    // discard() to settle.
    if (m_file.isOpen())
        discard();
}

QString PackageReceiver::path() const
{
    return m_path;
}

QString PackageReceiver::partialPath() const
{
    return m_file.fileName();
}

bool PackageReceiver::open()
{
    m_hash.reset();
    // Unbuffered, so that a full disk shows at the write that meets it.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool PackageReceiver::write(const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    m_hash.addData(data);
    return m_file.write(data) == data.size();
}

bool PackageReceiver::finish()
{
    m_file.close();
    return m_file.error() == QFileDevice::NoError;
}

QByteArray PackageReceiver::digest() const
{
    return m_hash.result();
}

bool PackageReceiver::commit()
{
    // QFile::rename() does not overwrite, so an older file at m_path has to go first.
    QFile::remove(m_path);
    return m_file.rename(m_path);
}

void PackageReceiver::discard()
{
    m_file.close();
    m_file.remove();
}
