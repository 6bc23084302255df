// From a valid manifest to the installed application: the preparation, the
// install steps in their order, and the scan of installed versions.
#include "engine/installermanager_p.h"

#include "archive/extractarchive.h"
#include "backend/installerbackend.h"
#include "backend/installercopy.h"
#include "base/installerhost.h"
#include "base/logmessage.h"
#include "engine/errorcause.h"
#include "engine/versionfolders.h"
#include "files/filetree.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <algorithm>

namespace {

// How long the install steps wait for each silent removal of other software.
constexpr int uninstallWaitSeconds = 30;
// Bytes of the installer copied at a time.
constexpr qint64 copyChunkSize = 1024 * 1024;

// The first file that "package.json" lists and that is missing, a link or
// of another size; empty when every file is there. Sizes only: the scan
// runs at every start and must stay cheap.
QString damagedFile(const QString &path, const QJsonObject &document)
{
    const QJsonArray files = document.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QString relative = file.value(QStringLiteral("path")).toString();
        const QFileInfo installed(path + QLatin1Char('/') + relative);
        if (!installed.isFile() || isLink(installed)
            || installed.size() != qint64(file.value(QStringLiteral("size")).toDouble()))
            return relative;
    }
    return {};
}

} // namespace

void InstallerManagerPrivate::prepareInstall()
{
    if (manifestFetch->isRunning())
        return;
    if (!instructions.isValidFor(RunMode::Install)) {
        // Being valid includes a usable package for this machine; a manifest
        // that lacks only that says so.
        const bool lacksOnlyPackage = instructions.isValidFor(RunMode::Remove)
                && !instructions.appName().isEmpty() && instructions.productFile().isNull();
        const QString nameProblem = instructions.productFile().fileNameProblem();
        if (!nameProblem.isEmpty())
            logMessage(host, "The package cannot be stored: %s", qUtf8Printable(nameProblem));
        emit q->failed({ lacksOnlyPackage ? InstallerError::Kind::NoSuitableFile
                                          : InstallerError::Kind::NoInstallInformation,
                         0,
                         {} });
        return;
    }
    if (offersOlderThanInstalled())
        return;
    if (host->isSideBySide()) {
        QMutexLocker locker(&mutex);
        instructions.setShortcutSuffix(InstallerManager::tr(" (New)"));
    } else if (!removeWithRightsIfRequired()) {
        return;
    }
    productFile = instructions.productFile();
    if (installRoot.isEmpty()) {
        emit q->failed({ InstallerError::Kind::DownloadNotWritable, 0, {} });
        return;
    }
    if (!ensureTempFolderOrReport())
        return;
    download();
}

bool InstallerManagerPrivate::removeWithRightsIfRequired()
{
    const QList<Model::ElevationCondition> conditions = instructions.elevationConditions();
    if (!conditions.isEmpty())
        logMessage(host, "Checking %d elevation conditions", int(conditions.size()));
    const InstallerBackend::RemovalWithRights chosen = host->isRemovalWithRightsChosen()
            ? InstallerBackend::RemovalWithRights::Chosen
            : InstallerBackend::RemovalWithRights::NotChosen;
    if (removedWithRights || !backend->needsRemovalWithRights(conditions, chosen)) {
        if (!conditions.isEmpty())
            logMessage(host, "Elevation not required or already running elevated");
        return true;
    }
    // Shown while the copy works, and until the prompt is refused.
    emit q->progressed(0, 0);
    emit q->statusMessage(InstallerManager::tr("Removing old version(s)"));
    if (backend->removeWithRights() == InstallerBackend::ElevatedCopyEnded) {
        removedWithRights = true;
        return true;
    }
    // Ending here would leave the user with nothing installed and no word
    // why; the user may try again and accept the prompt.
    emit q->progressed(0, -1);
    emit q->failed({ InstallerError::Kind::ElevationRefused, 0, {} });
    return false;
}

bool InstallerManagerPrivate::offersOlderThanInstalled()
{
    const Model::Version offered = instructions.appVersion();
    QList<Model::InstalledVersion> installed;
    {
        QMutexLocker locker(&mutex);
        installed = installations;
    }
    if (installed.isEmpty() || !(offered < installed.constLast().version()))
        return false;
    logMessage(host, "Setup info not used: it offers version %s, older than the installed %s",
               qUtf8Printable(offered.toString()),
               qUtf8Printable(installed.constLast().version().toString()));
    emit q->failed({ InstallerError::Kind::ManifestNotVerified, 0, {} });
    return true;
}

void InstallerManagerPrivate::installFiles()
{
    if (state > EngineState::Installing)
        return;
    state = EngineState::Installing;

    const QList<Model::SoftwareRule> autoCloseRules = instructions.autoCloseRules();
    if (!autoCloseRules.isEmpty())
        logMessage(host, "Checking %d auto-close rules", int(autoCloseRules.size()));
    for (const Model::SoftwareRule &rule : autoCloseRules)
        backend->closeWindows(rule);
    // A program still running holds its files; what stays open is logged,
    // and a file that then cannot be replaced stops the extraction.
    backend->waitForClosedWindows(Settings::windowCloseWait());

    // What a killed run left goes first; a staging folder that stays would
    // only fail this run's own.
    removeLeftovers(nullptr, packageStream ? packageStream->stagingName() : builtStagingName);
    const QString appPath = instructions.appPath();
    // A link at the version folder's place counts as there: it is never
    // followed, nor removed as this run's own.
    const QFileInfo appFolder(appPath);
    const bool appPathExisted = appFolder.exists() || isLink(appFolder);
    const bool installerCopyExisted = QFileInfo::exists(installerCopyPath(installRoot));
    if (isLink(appFolder)) {
        logMessage(host, "Extraction stopped: The folder %s is a link", qUtf8Printable(appPath));
        emit q->failed({ InstallerError::Kind::ExtractionFailed, 0, {} });
        return;
    }
    // The version is unpacked and described under a name the scan never
    // takes for a version, and takes its own name in one rename once all of
    // it is on the disk: a kill or a power cut leaves the old version or the
    // new one, never a half-unpacked folder that counts as installed.
    const QString stagingName = this->stagingName();
    const QString stagingPath = installRoot + QLatin1Char('/') + stagingName;
    QList<ExtractedFile> files;
    if (!takeBuiltVersion(stagingName, &files) && !extractPackage(stagingPath, &files))
        return;
    if (!writeInstalledInstructions(stagingPath, files) || !putInPlace(stagingName, appPath)) {
        // Whatever stays goes at the start of the next run.
        if (!removeTree(installRoot, stagingName))
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(stagingPath));
        emit q->failed({ InstallerError::Kind::InstallationNotWritable, 0, installRoot,
                         InstallerError::Cause::NotWritable });
        return;
    }
    // Each of these is needed to use or remove the installation again, so
    // none of them may fail on the way to "installed"; each logs why. The
    // entry and the links change only now that the version is whole.
    const bool copied = copyInstaller();
    if (copied)
        logMessage(host, "Creating uninstall entry");
    if (!copied || !backend->writeUninstallEntry(instructions)) {
        abandonVersionFolder(appPath, appPathExisted);
        if (!installerCopyExisted && !removeTree(installerCopyPath(installRoot)))
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(installerCopyPath(installRoot)));
        emit q->failed({ InstallerError::Kind::InstallationNotWritable, 0, {} });
        return;
    }
    removeOtherSoftware();
    createFolders();
    createShortcuts();
    removeOldVersions(appPath);

    state = EngineState::Installed;
    emit q->progressed(0, -1);
    emit q->installed();
    startApplication();
}

QString InstallerManagerPrivate::stagingName() const
{
    return stagingFolderName(QFileInfo(instructions.appPath()).fileName());
}

// Unpacks the package into the staging folder; false, with the error reported, when the
// install steps must end here.
bool InstallerManagerPrivate::extractPackage(const QString &stagingPath,
                                             QList<ExtractedFile> *files)
{
    // Read through the handle its digest was checked through; closed when
    // done, so the temporary folder's clean-up can remove it.
    const std::unique_ptr<LockedFile> package = std::move(checkedPackage);
    // The extraction makes the staging folder, never through a link.
    const QString archive = archivePath();
    if (archive.endsWith(QLatin1String(".tgz"), Qt::CaseInsensitive)
        || archive.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive)) {
        emit q->failed({ InstallerError::Kind::GzipNotSupported, 0, {} });
        return false;
    }
    if (!archive.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        emit q->failed({ InstallerError::Kind::UnknownCompression, 0, {} });
        return false;
    }
    QString reason;
    bool extracted = false;
    platform::DWORD systemError = 0;
    std::unique_ptr<PackageStream> stream = std::move(packageStream);
    if (stream && stream->needsTheFile()) {
        logMessage(host, "The package could not be unpacked as it arrived; unpacking it now");
        stream->discard();
        stream.reset();
    }
    if (stream) {
        // Unpacked while it arrived: the download's bar stays full while the
        // entries take their places.
        logMessage(host, "Putting the files unpacked in '%s' in place",
                   qUtf8Printable(stagingPath));
        extracted = stream->finish(
                package.get(),
                [this](const ZipEntryInfo &entry, int, int) {
                    emit q->statusMessage(
                            InstallerManager::tr("Extracting file %1").arg(entry.filePath));
                },
                files, &reason, &systemError);
    } else {
        logMessage(host, "Unzipping files to '%s'", qUtf8Printable(stagingPath));
        extracted = extractArchive(
                package.get(), stagingPath,
                [this](const ZipEntryInfo &entry, int index, int total) {
                    emit q->progressed(index, total);
                    emit q->statusMessage(
                            InstallerManager::tr("Extracting file %1").arg(entry.filePath));
                },
                &reason, files, &systemError);
    }
    if (extracted)
        return true;
    logMessage(host, "Extraction stopped: %s", qUtf8Printable(reason));
    if (!removeTree(stagingPath))
        logMessage(host, "Cannot remove '%s'", qUtf8Printable(stagingPath));
    // What the archive holds stopped it, or the disk it goes to.
    emit q->failed(systemError == 0
                           ? InstallerError { InstallerError::Kind::ExtractionFailed, 0, {} }
                           : fileStepError(InstallerError::Kind::ExtractionFailed, installRoot,
                                           systemError));
    return false;
}

// A version folder left by failed steps would pass for an installed version;
// one that was there before this run stays.
void InstallerManagerPrivate::abandonVersionFolder(const QString &appPath, bool appPathExisted)
{
    QString left;
    if (!appPathExisted && removeVersion(appPath, Progress::Silent, &left) != Removal::Removed)
        logMessage(host, "Cannot remove '%s'", qUtf8Printable(left));
}

// The uninstall entry starts this copy: it is written beside the old one and
// takes its place only when whole, so a failed copy leaves the old one. It
// is written beneath the installation root's handle, so a link put in its
// place or on its way while this runs (perhaps elevated) is never followed.
bool InstallerManagerPrivate::copyInstaller()
{
    const QString target = installerCopyPath(installRoot);
    QString source = QCoreApplication::applicationFilePath();
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Run from the copy itself (a repair through the uninstall entry's
    // program): it is in place already.
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()
        && targetInfo.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return true;
    if (saveProgramCopy(installRoot, QFileInfo(target).fileName()))
        return true;
    logMessage(host, "Cannot copy the installer to '%s'", qUtf8Printable(target));
    return false;
}

bool InstallerManagerPrivate::saveProgramCopy(const QString &folder, const QString &name)
{
    QFile input(QCoreApplication::applicationFilePath());
    const auto copy = [&input](QIODevice &output) {
        if (!input.open(QIODevice::ReadOnly))
            return false;
        while (!input.atEnd()) {
            const QByteArray chunk = input.read(copyChunkSize);
            if (chunk.isEmpty() || output.write(chunk) != chunk.size())
                return false;
        }
        return true;
    };
    return saveFileBeneath(folder, name, copy, 0755);
}

bool InstallerManagerPrivate::writeInstalledInstructions(const QString &folderPath,
                                                         const QList<ExtractedFile> &files)
{
    QJsonObject document = instructions.toInstalledJson();
    document.insert(QStringLiteral("uid"), host->uid());
    // Kept for the runs after this one: the channel they update from, and
    // the number that decides which staged releases reach this machine.
    document.insert(QStringLiteral("channel"), Model::channelName(channel()));
    document.insert(QStringLiteral("rollout_number"), rolloutNumber());
    // Every installed file with its size and digest, so that a later run can
    // tell a complete version from a damaged one.
    QJsonArray list;
    for (const ExtractedFile &file : files)
        list.append(QJsonObject { { QStringLiteral("path"), file.path },
                                  { QStringLiteral("size"), double(file.size) },
                                  { QStringLiteral("sha512"),
                                    QString::fromLatin1(file.sha512.toHex()) } });
    document.insert(QStringLiteral("files"), list);
    const QString path = folderPath + QStringLiteral("/package.json");
    // Through the installation root's handle: the folder may have become a
    // link since it was unpacked.
    const QFileInfo folder(folderPath);
    if (writeFileBeneath(folder.absolutePath(), folder.fileName() + QStringLiteral("/package.json"),
                         QJsonDocument(document).toJson(QJsonDocument::Indented)))
        return true;
    logMessage(host, "Cannot write '%s'", qUtf8Printable(path));
    return false;
}

void InstallerManagerPrivate::removeOtherSoftware()
{
    const QList<Model::SoftwareRule> rules = instructions.uninstallRules();
    if (rules.isEmpty())
        return;
    logMessage(host, "Checking %d uninstall rules", int(rules.size()));
    for (const Model::InstalledSoftware &software : backend->installedSoftware())
        logMessage(host, "Installed software package: %s", qUtf8Printable(software.displayLabel()));
    for (const Model::SoftwareRule &rule : rules) {
        if (!backend->silentUninstall(rule, uninstallWaitSeconds))
            logMessage(host, "Didn't find any installed software that matches '%s'",
                       qUtf8Printable(rule.description()));
    }
}

void InstallerManagerPrivate::createFolders()
{
    stepThrough(
            instructions.folders(), "Checking the creation of %d folders",
            [](const Model::Folder &folder) {
                return InstallerManager::tr("Creating folder %1").arg(folder.name());
            },
            [this](const Model::Folder &folder) {
                logMessage(host, "Creating folder '%s' in '%s' -> '%s'",
                           qUtf8Printable(folder.name()), qUtf8Printable(folder.parentFolder()),
                           qUtf8Printable(folder.path()));
                // Never through a link put on its way below the machine's
                // folder it lies in.
                if (!makeFolders(subfolder(resolvedFolder(folder.parentFolder()), folder.name())))
                    logMessage(host, "Cannot create folder '%s'", qUtf8Printable(folder.path()));
            });
}

void InstallerManagerPrivate::createShortcuts()
{
    stepThrough(
            instructions.shortcuts(), "Checking the creation of %d shortcuts",
            [](const Model::Shortcut &shortcut) {
                return InstallerManager::tr("Creating shortcut %1").arg(shortcut.displayName());
            },
            [this](const Model::Shortcut &shortcut) {
                logMessage(host, "Creating shortcut '%s' in '%s' -> '%s'",
                           qUtf8Printable(shortcut.displayName()),
                           qUtf8Printable(shortcut.folder()), qUtf8Printable(shortcut.target()));
                if (makeFolders(shortcut.folder()))
                    backend->createShortcut(shortcut, InstallerBackend::ExistingLink::Replace);
                else
                    logMessage(host, "Cannot create folder '%s'",
                               qUtf8Printable(shortcut.folder()));
            });
}

void InstallerManagerPrivate::removeOldVersions(const QString &appPath)
{
    emit q->statusMessage(InstallerManager::tr("Removing old version(s)"));
    for (const Model::InstalledVersion &installation : installations + damagedInstallations) {
        // A newer version stays: whatever brought this one, it does not take
        // the user back.
        if (installation.path() == appPath
            || !(installation.version() < instructions.appVersion()))
            continue;
        // Moved aside first, so a half-deleted version is never counted; a
        // link planted among the versions is never followed.
        QString left;
        if (removeVersion(installation.path(), Progress::Silent, &left) != Removal::Removed)
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(left));
    }
}

void InstallerManagerPrivate::startApplication()
{
    const QString program = instructions.autoStart();
    if (program.isEmpty())
        return;
    const QString folder = QFileInfo(program).absoluteDir().canonicalPath();
    if (QProcess::startDetached(program, {}, folder))
        emit q->closeRequested(InstallerManager::CloseReason::Finished);
    else
        // The window stays on its success page; the log says why.
        logMessage(host, "Cannot start '%s'", qUtf8Printable(program));
}

// The newest installation's: an older one's are never read, as with the uid.
void InstallerManagerPrivate::keepChoicesOf(const QList<Model::InstalledVersion> &found)
{
    if (found.isEmpty()) {
        kept = {};
        return;
    }
    const QString path = found.constLast().path() + QStringLiteral("/package.json");
    kept = Model::KeptChoices::read(Model::readInstallationDocument(path));
    // The number itself is never logged: the log may go to the setup service.
    if (kept.rolloutNumberDamaged)
        logMessage(host, "Ignoring the rollout number of '%s', which is not one",
                   qUtf8Printable(path));
}

void InstallerManagerPrivate::scanInstallations()
{
    QList<Model::InstalledVersion> found;
    QList<Model::InstalledVersion> damaged;
    // An empty path would list the working folder.
    const QFileInfoList entries = installRoot.isEmpty()
            ? QFileInfoList()
            : QDir(installRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is no installation: removing it as one would empty whatever
        // it leads to.
        if (isLink(entry))
            continue;
        const QString name = entry.fileName();
        const Model::Version version(name, Model::Version::Loose);
        if (version.isNull())
            continue;
        const QString path = installRoot + QLatin1Char('/') + name;
        // Only a complete version has its "package.json": it is written
        // before the folder takes a version's name.
        const QJsonObject document
                = Model::readInstallationDocument(path + QStringLiteral("/package.json"));
        if (document.isEmpty()) {
            logMessage(host, "Skipping '%s': no readable package.json", qUtf8Printable(path));
            continue;
        }
        // A damaged version is installed anew rather than taken as
        // installed, and removed as an old one; removing it is still
        // removing an installed version.
        const QString damage = damagedFile(path, document);
        if (!damage.isEmpty() && runMode != RunMode::Remove) {
            logMessage(host, "Skipping '%s': '%s' is missing or damaged", qUtf8Printable(path),
                       qUtf8Printable(damage));
            damaged.append(Model::InstalledVersion(path, version));
            continue;
        }
        logMessage(host, "Found installation at '%s'", qUtf8Printable(path));
        found.append(Model::InstalledVersion(path, version));
    }
    damagedInstallations = damaged;
    std::sort(found.begin(), found.end());
    {
        QMutexLocker locker(&mutex);
        installations = found;
    }
    keepChoicesOf(found);
    emit q->installedVersionsChanged();
}
