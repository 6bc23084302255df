#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class QIODevice;
class ZipWriterPrivate;

// Writes a ZIP archive to a file, entries in the order they are added:
// folders, files (streamed from a device in chunks, so a large package never
// sits in memory, stored or deflated), links, each with Unix permissions in
// the external attributes as Info-ZIP keeps them. ZIP64 records are written
// where sizes or offsets need them. addEntry() writes any raw name and any
// attributes, so tests can build archives that other tools would refuse to.
//
// Failures are not thrown: the calls give false and errorString() says why.
// The archive is complete only once close() gave true.
class ZipWriter
{
public:
    enum Compression { Stored, Deflated };
    // The system whose attributes an entry's external attributes hold.
    enum Host { MsDos = 0, Unix = 3 };

    static constexpr QFile::Permissions DefaultFolderPermissions = QFile::ReadOwner
            | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther;
    static constexpr QFile::Permissions DefaultFilePermissions = QFile::ReadOwner
            | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
            | QFile::ReadOther;

    explicit ZipWriter(const QString &fileName);
    // Closes the archive when close() was not called.
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool isWritable() const;
    QString errorString() const;

    bool addFolder(const QString &path, QFile::Permissions permissions = DefaultFolderPermissions);
    // Reads data from its current position to its end.
    bool addFile(const QString &path, QIODevice *data,
                 QFile::Permissions permissions = DefaultFilePermissions,
                 Compression compression = Deflated);
    bool addFile(const QString &path, const QByteArray &data,
                 QFile::Permissions permissions = DefaultFilePermissions,
                 Compression compression = Deflated);
    bool addSymLink(const QString &path, const QString &target,
                    QFile::Permissions permissions = QFile::Permissions(0x7777));
    // An entry exactly as given: the name's bytes, the host and the external
    // attributes, the general purpose flags and extra fields (in both
    // headers); its data read from data to its end.
    bool addEntry(const QByteArray &rawName, Host host, quint32 externalAttributes, QIODevice *data,
                  Compression compression, quint16 flags = 0,
                  const QByteArray &extraFields = QByteArray());

    // Writes the central directory and closes the file.
    bool close();

private:
    std::unique_ptr<ZipWriterPrivate> d;
};
