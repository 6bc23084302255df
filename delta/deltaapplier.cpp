#include "delta/deltaapplier.h"

#include "archive/digestingdevice.h"
#include "archive/fileflusher.h"
#include "archive/zipreader.h"
#include "delta/deltalist.h"
#include "delta/fileview.h"
#include "delta/zstdpatch.h"
#include "files/filetree.h"
#include "files/handledevice.h"
#include "platform/files.h"
#include "platform/handle.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>

#include <memory>

namespace {

// Bytes of a base file copied at a time.
constexpr qint64 copyChunkSize = 1024 * 1024;
// Bytes of a patched file made between two releases of the pages of it and
// of its base file, which keeps them out of the resident memory: what is
// resident of both is about this much and what a piece of the patch makes.
constexpr qint64 releaseStep = 1024 * 1024;

// A file made: its size and digest.
struct Made
{
    qint64 size = 0;
    QByteArray sha512;
};

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

class Application
{
public:
    Application(QIODevice *delta, const Delta::Base &base)
        : reader(delta)
        , base(base)
    { }

    bool run(const QString &version, const QString &destination,
             const Delta::ApplyProgress &progress);

    QString reason;
    QList<ExtractedFile> madeFiles;

private:
    bool fail(const QString &text)
    {
        if (reason.isEmpty())
            reason = text;
        return false;
    }
    bool readList(const QString &version);
    bool checkSources();
    bool openFolders(const QString &destination);
    bool makeFolder(const DeltaEntry &entry);
    bool makeLink(const DeltaEntry &entry);
    bool makeFile(const DeltaEntry &entry);
    bool makeParent(const QString &path);
    bool write(const DeltaEntry &entry, platform::HANDLE file, Made *made);
    bool copyBase(const QString &path, platform::HANDLE handle, QIODevice *output);
    platform::UniqueHandle openBase(const QString &path);
    bool patch(const DeltaEntry &entry, platform::HANDLE file, Made *made);

    ZipReader reader;
    const Delta::Base &base;
    DeltaList list;
    QHash<QString, int> zipEntries;
    QHash<QString, ExtractedFile> baseFiles;
    platform::UniqueHandle baseRoot;
    platform::UniqueHandle root;
    // Made once the destination is open, on whose volume it flushes.
    std::unique_ptr<FileFlusher> flusher;
};

bool Application::readList(const QString &version)
{
    if (!reader.isReadable())
        return fail(QStringLiteral("the delta is damaged: %1").arg(reader.errorString()));
    const QVector<ZipEntryInfo> entries = reader.entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isFile)
            zipEntries.insert(entries.at(i).filePath, i);
    }
    const int listIndex = zipEntries.value(QLatin1String(Delta::listEntryName), -1);
    QByteArray data;
    if (listIndex < 0 || !reader.readEntry(listIndex, Delta::maxListSize, &data))
        return fail(QStringLiteral("the delta is damaged: no readable \"%1\"")
                            .arg(QLatin1String(Delta::listEntryName)));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    QString problem;
    if (!document.isObject())
        return fail(QStringLiteral("the delta is damaged: \"%1\" is no JSON object")
                            .arg(QLatin1String(Delta::listEntryName)));
    if (!Delta::fromJson(document.object(), &list, &problem))
        return fail(QStringLiteral("the delta is damaged: %1").arg(problem));
    if (list.from != base.version || list.to != version)
        return fail(QStringLiteral("the delta makes %1 from %2, not %3 from %4")
                            .arg(list.to, list.from, version, base.version));
    return true;
}

// Before anything is written: every file the list takes from the base must
// be the base's as its installed file list knows it, and every file the
// delta carries must be in it.
bool Application::checkSources()
{
    for (const ExtractedFile &file : base.files)
        baseFiles.insert(file.path, file);
    const QVector<ZipEntryInfo> entries = reader.entries();
    for (const DeltaEntry &entry : qAsConst(list.entries)) {
        if (entry.kind != DeltaEntry::Kind::File)
            continue;
        const auto known = baseFiles.constFind(entry.path);
        switch (entry.source) {
        case DeltaEntry::Source::Base:
            if (known == baseFiles.cend() || known->sha512 != entry.sha512
                || known->size != entry.size)
                return fail(QStringLiteral("the delta was made for another base: '%1' is not "
                                           "the installed file of %2")
                                    .arg(entry.path, base.version));
            break;
        case DeltaEntry::Source::Patch: {
            if (known == baseFiles.cend() || known->sha512 != entry.baseSha512)
                return fail(QStringLiteral("the delta was made for another base: the patch of "
                                           "'%1' is not against the installed file of %2")
                                    .arg(entry.path, base.version));
            if (known->size > Delta::maxPatchedFileSize)
                return fail(QStringLiteral("the delta is damaged: it patches '%1', which is "
                                           "larger than a patched file may be")
                                    .arg(entry.path));
            if (zipEntries.value(Delta::patchEntryName(entry.path), -1) < 0)
                return fail(QStringLiteral("the delta is damaged: it holds no patch of '%1'")
                                    .arg(entry.path));
            break;
        }
        case DeltaEntry::Source::Whole: {
            const int index = zipEntries.value(Delta::wholeEntryName(entry.path), -1);
            if (index < 0 || entries.at(index).size != entry.size)
                return fail(QStringLiteral("the delta is damaged: it holds no file '%1' of "
                                           "%2 bytes")
                                    .arg(entry.path)
                                    .arg(entry.size));
            break;
        }
        }
    }
    return true;
}

bool Application::openFolders(const QString &destination)
{
    baseRoot.reset(platform::OpenFolderForWorkBeneath(
            platformText(QDir::toNativeSeparators(base.folder))));
    if (!baseRoot)
        return fail(QStringLiteral("cannot open the base folder %1 (error %2)")
                            .arg(base.folder)
                            .arg(platform::GetLastError()));
    const QFileInfo target(destination);
    const QString parentPath = target.absolutePath();
    const platform::UniqueHandle parent(
            platform::OpenFolderForWorkBeneath(platformText(QDir::toNativeSeparators(parentPath))));
    if (parent)
        root.reset(platform::CreateFolderBeneath(parent.get(), platformText(target.fileName())));
    if (!root)
        return fail(QStringLiteral("cannot create the folder %1 (error %2)")
                            .arg(destination)
                            .arg(platform::GetLastError()));
    return true;
}

bool Application::makeParent(const QString &path)
{
    const QString folder = parentOf(path);
    if (folder.isEmpty()
        || platform::UniqueHandle(platform::CreateFolderBeneath(root.get(), platformText(folder))))
        return true;
    return fail(QStringLiteral("cannot create the folder '%1' (error %2)")
                        .arg(folder)
                        .arg(platform::GetLastError()));
}

bool Application::makeFolder(const DeltaEntry &entry)
{
    const platform::UniqueHandle folder(
            platform::CreateFolderBeneath(root.get(), platformText(entry.path)));
    if (!folder)
        return fail(QStringLiteral("cannot create the folder '%1' (error %2)")
                            .arg(entry.path)
                            .arg(platform::GetLastError()));
    if (!platform::SetFilePermissions(folder.get(), entry.mode))
        return fail(QStringLiteral("cannot set the permissions of '%1'").arg(entry.path));
    return true;
}

bool Application::makeLink(const DeltaEntry &entry)
{
    if (!makeParent(entry.path))
        return false;
    if (!platform::CreateSymbolicLinkBeneath(root.get(), platformText(entry.path),
                                             platformText(entry.target)))
        return fail(QStringLiteral("cannot create the link '%1' (error %2)")
                            .arg(entry.path)
                            .arg(platform::GetLastError()));
    return true;
}

platform::UniqueHandle Application::openBase(const QString &path)
{
    platform::UniqueHandle handle(
            platform::OpenFileBeneath(baseRoot.get(), platformText(path), platform::GENERIC_READ));
    if (!handle) {
        const platform::DWORD error = platform::GetLastError();
        if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND)
            fail(QStringLiteral("the base file '%1' of %2 is missing").arg(path, base.version));
        else
            fail(QStringLiteral("cannot open the base file '%1' of %2 (error %3)")
                         .arg(path, base.version)
                         .arg(error));
    }
    return handle;
}

// Reads the base file through its handle, which refuses links and lets
// nobody change the file while it is open, checking it on the way against
// the base's installed file list, and copies it to output when given.
bool Application::copyBase(const QString &path, platform::HANDLE handle, QIODevice *output)
{
    const ExtractedFile known = baseFiles.value(path);
    HandleDevice input(handle);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the base file '%1'").arg(path));
    Crypto::Sha512 digest;
    qint64 copied = 0;
    while (copied <= known.size) {
        const QByteArray chunk = input.read(copyChunkSize);
        if (chunk.isEmpty())
            break;
        digest.addData(chunk);
        copied += chunk.size();
        if (output && output->write(chunk) != chunk.size())
            return fail(QStringLiteral("cannot write '%1'").arg(path));
    }
    if (copied != known.size || digest.result() != known.sha512)
        return fail(QStringLiteral("the base file '%1' of %2 has changed since it was installed")
                            .arg(path, base.version));
    return true;
}

// A file written from its start to its end: copied from the base or
// unpacked whole.
bool Application::write(const DeltaEntry &entry, platform::HANDLE file, Made *made)
{
    HandleDevice output(file);
    if (!output.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write '%1'").arg(entry.path));
    if (entry.source == DeltaEntry::Source::Base) {
        // What copyBase writes is what it checked against the base's list,
        // whose digest checkSources found to be the entry's: no second
        // digest of it.
        const platform::UniqueHandle input = openBase(entry.path);
        const bool copied = input && copyBase(entry.path, input.get(), &output);
        *made = { output.size(), baseFiles.value(entry.path).sha512 };
        return copied;
    }
    DigestingDevice digesting(&output);
    const bool written
            = reader.extractEntry(zipEntries.value(Delta::wholeEntryName(entry.path)), &digesting)
            || fail(QStringLiteral("the delta is damaged: %1").arg(reader.errorString()));
    *made = { output.size(), digesting.digest() };
    return written;
}

// Makes the file in a view of it, the size the list gives, from a view of
// the base file checked first: neither is copied into memory, and the pages
// of both are given up as the patch proceeds, so what the patch takes of
// the process's memory stays small whatever the files' sizes.
bool Application::patch(const DeltaEntry &entry, platform::HANDLE file, Made *made)
{
    const platform::UniqueHandle input = openBase(entry.path);
    if (!input || !copyBase(entry.path, input.get(), nullptr))
        return false;
    FileView baseView;
    if (!baseView.map(input.get(), FileView::Access::Read, baseFiles.value(entry.path).size))
        return fail(QStringLiteral("cannot map the base file '%1' of %2 (error %3)")
                            .arg(entry.path, base.version)
                            .arg(baseView.error()));
    FileView target;
    if (!target.map(file, FileView::Access::Write, entry.size))
        return fail(QStringLiteral("cannot map '%1' (error %2)").arg(entry.path).arg(target.error()));
    Crypto::Sha512 digest;
    qint64 digested = 0;
    qint64 released = 0;
    PatchingDevice patching(
            baseView.data(), baseView.size(), target.data(), target.size(), [&](qint64 done) {
                digest.addData(QByteArray::fromRawData(target.data() + digested,
                                                       int(done - digested)));
                digested = done;
                if (done - released >= releaseStep) {
                    baseView.release(0, baseView.size());
                    target.release(0, done);
                    released = done;
                }
            });
    const bool applied
            = reader.extractEntry(zipEntries.value(Delta::patchEntryName(entry.path)), &patching);
    if (!patching.finish())
        return fail(QStringLiteral("the patch of '%1' does not apply: %2")
                            .arg(entry.path, patching.problem()));
    if (!applied)
        return fail(QStringLiteral("the delta is damaged: %1").arg(reader.errorString()));
    if (!target.flush())
        return fail(QStringLiteral("cannot write '%1' (error %2)")
                            .arg(entry.path)
                            .arg(platform::GetLastError()));
    *made = { patching.made(), digest.result() };
    return true;
}

bool Application::makeFile(const DeltaEntry &entry)
{
    if (!makeParent(entry.path))
        return false;
    platform::UniqueHandle handle(
            platform::CreateFileBeneath(root.get(), platformText(entry.path)));
    if (!handle)
        return fail(QStringLiteral("cannot create '%1' (error %2)")
                            .arg(entry.path)
                            .arg(platform::GetLastError()));
    Made made;
    if (!(entry.source == DeltaEntry::Source::Patch ? patch(entry, handle.get(), &made)
                                                     : write(entry, handle.get(), &made)))
        return false;
    if (made.size != entry.size || made.sha512 != entry.sha512)
        return fail(QStringLiteral("'%1' as made from the delta (%2 bytes) is not the file of "
                                   "the delta's list (%3 bytes)")
                            .arg(entry.path)
                            .arg(made.size)
                            .arg(entry.size));
    if (!platform::SetFilePermissions(handle.get(), entry.mode))
        return fail(QStringLiteral("cannot set the permissions of '%1'").arg(entry.path));
    // On the disk before the version can become the installed one.
    flusher->flush(std::move(handle));
    madeFiles.append({ entry.path, made.size, entry.sha512 });
    return true;
}

bool Application::run(const QString &version, const QString &destination,
                      const Delta::ApplyProgress &progress)
{
    if (!readList(version) || !checkSources() || !openFolders(destination))
        return false;
    flusher = std::make_unique<FileFlusher>(root.get());
    const int total = list.entries.size();
    bool made = true;
    for (int i = 0; made && i < total; ++i) {
        const DeltaEntry &entry = list.entries.at(i);
        if (progress)
            progress(entry.path, i + 1, total);
        switch (entry.kind) {
        case DeltaEntry::Kind::Folder:
            made = makeFolder(entry);
            break;
        case DeltaEntry::Kind::Link:
            made = makeLink(entry);
            break;
        case DeltaEntry::Kind::File:
            made = makeFile(entry);
            break;
        }
    }
    const bool flushed = flusher->finish();
    return made && (flushed || fail(QStringLiteral("cannot flush the files to the disk")));
}

} // namespace

namespace Delta {

bool applyDelta(QIODevice *delta, const Base &base, const QString &version,
                const QString &destination, const ApplyProgress &progress, QString *reason,
                QList<ExtractedFile> *files)
{
    Application application(delta, base);
    const bool applied = application.run(version, destination, progress);
    if (reason)
        *reason = application.reason;
    if (files)
        *files = application.madeFiles;
    return applied;
}

} // namespace Delta
