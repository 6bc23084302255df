#pragma once

#include "model/systemcondition.h"
#include "values/version.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

namespace Model {

class RemoteFileData;

// One downloadable file of the manifest: a build of the installer or a
// package of the application, bound to the machines its condition names.
// Null when any of condition, url, file name, version or digest is missing,
// when the url is not an https:// address, when the digest is not exactly
// 128 hex digits, when a package is not a ZIP archive, or when it names a
// size that is not a whole number of bytes or a rollout that is not a whole
// percentage; problems() says which.
class RemoteFile
{
public:
    // What the file must be to be of use: a package must be a ZIP archive,
    // the one kind the installer unpacks; so must a delta, which has no
    // "os" of its own and names the version it applies to in "from".
    enum class Content { AnyFile, ZipPackage, Delta };

    RemoteFile();
    // Reads a file object; a missing or zero "version" gives defaultVersion.
    RemoteFile(const QJsonObject &fileObject, const Version &defaultVersion,
               Content content = Content::AnyFile);
    RemoteFile(const RemoteFile &other);
    RemoteFile &operator=(const RemoteFile &other);
    ~RemoteFile();

    bool isNull() const;
    SystemCondition condition() const;
    QString url() const;
    // The url's last path segment, percent escapes resolved; empty when
    // Windows cannot hold it as a file name.
    QString fileName() const;
    // Why Windows cannot hold that segment as a file name, naming it, for
    // the log; empty when it can.
    QString fileNameProblem() const;
    // The file's version; of a delta, the version it applies to ("from").
    Version version() const;
    // The raw SHA-512 digest (64 bytes when complete).
    QByteArray sha512() const;
    // The file's size in bytes as "size" names it; -1 when it names none.
    qint64 size() const;
    // The largest size a file object may name: 2^53 bytes, the whole numbers
    // that a JSON number holds exactly.
    static constexpr double maxFileSize = 9007199254740992.0;
    // The share of machines that take the file, in percent, as "rollout"
    // names it: 100 when it names none, 0 when it names no whole
    // percentage from 0 to 100 (a staged release whose share is not known
    // reaches nobody).
    int rollout() const;
    // Whether a machine of this rollout number (0 to 99) takes the file:
    // when its number is below the rollout. A machine it does not reach
    // takes the next file for it.
    bool reaches(int rolloutNumber) const;
    // Why the file is null, each reason naming the key it is about, in
    // English for the log and the manifest checker; empty when it is not.
    QStringList problems() const;
    // A package's usable deltas ("deltas"), in document order: each makes
    // this package's version from the installed version it names.
    QList<RemoteFile> deltas() const;
    // Why each delta left out of deltas() is unusable, naming its index.
    QStringList deltaProblems() const;

private:
    QSharedDataPointer<RemoteFileData> d;
};

} // namespace Model

Q_DECLARE_METATYPE(Model::RemoteFile)
