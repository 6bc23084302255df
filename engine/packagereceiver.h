#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// Receives a download into the file "<path>.part" piece by piece as it
// arrives and hashes it on the way, so that a package never has to fit into
// memory. The file takes its real name only through commit(), once the
// caller has checked the digest: a file under the real name is always whole.
class PackageReceiver
{
public:
    PackageReceiver(const QString &path, QCryptographicHash::Algorithm algorithm);
    ~PackageReceiver();
    PackageReceiver(const PackageReceiver &) = delete;
    PackageReceiver &operator=(const PackageReceiver &) = delete;

    QString path() const;
    QString partialPath() const;

    // Creates or truncates the partial file.
    bool open();
    // Appends data to the file and the digest; false when not all of it was
    // written.
    bool write(const QByteArray &data);
    // Flushes and closes the file; false when that failed.
    bool finish();
    // The digest of everything written so far.
    QByteArray digest() const;
    // Gives the finished file its real name, replacing a file of that name.
    bool commit();
    // Closes and deletes the partial file.
    void discard();

private:
    QString m_path;
    QFile m_file;
    QCryptographicHash m_hash;
};
