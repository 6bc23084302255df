#include "tests/engine/enginefixture.h"

#include "archive/zipwriter.h"
#include "core/trustedcertificates.h"
#include "system/userfolders.h"
#include "tests/support/testmanifest.h"
#include "tests/support/testtime.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QtTest>

EngineRecorder::EngineRecorder(InstallerManager *manager)
{
    connect(manager, &InstallerManager::installedVersionsChanged, this,
            [this] { record(QStringLiteral("installedVersionsChanged")); });
    connect(manager, &InstallerManager::instructionsLoaded, this,
            [this] { record(QStringLiteral("instructionsLoaded")); });
    connect(manager, &InstallerManager::installerUpdateAvailable, this,
            [this](const Model::RemoteFile &file) {
                record(QStringLiteral("installerUpdateAvailable"), { file.url() });
            });
    connect(manager, &InstallerManager::installInfoTextChanged, this, [this](const QString &text) {
        record(QStringLiteral("installInfoTextChanged"), { text });
    });
    connect(manager, &InstallerManager::failed, this, [this](const InstallerError &error) {
        QString text = QString::fromLatin1(
                QMetaEnum::fromType<InstallerError::Kind>().valueToKey(int(error.kind)));
        if (error.kind == InstallerError::Kind::DownloadFailed)
            text += QStringLiteral("(%1)").arg(error.httpStatus);
        else if (error.kind == InstallerError::Kind::FilesNotRemoved)
            text += QStringLiteral("(%1)").arg(error.folder);
        record(QStringLiteral("error"), { text, QVariant::fromValue(error) });
    });
    connect(manager, &InstallerManager::errorWithdrawn, this,
            [this] { record(QStringLiteral("error"), { QStringLiteral("withdrawn") }); });
    connect(manager, &InstallerManager::progressed, this, [this](int value, int max) {
        record(QStringLiteral("progressed"), { value, max });
    });
    connect(manager, &InstallerManager::downloadProgressed, this,
            [this](qint64 received, qint64 total) {
                record(QStringLiteral("downloadProgressed"), { received, total });
            });
    connect(manager, &InstallerManager::statusMessage, this, [this](const QString &message) {
        record(QStringLiteral("statusMessage"), { message });
    });
    connect(manager, &InstallerManager::installed, this,
            [this] { record(QStringLiteral("installed")); });
    connect(manager, &InstallerManager::uninstalled, this,
            [this] { record(QStringLiteral("uninstalled")); });
    connect(manager, &InstallerManager::otherSoftwareRemoved, this,
            [this] { record(QStringLiteral("otherSoftwareRemoved")); });
    connect(manager, &InstallerManager::closeRequested, this,
            [this](InstallerManager::CloseReason reason) {
                record(QStringLiteral("closeRequested"),
                       { QString::fromLatin1(QMetaEnum::fromType<InstallerManager::CloseReason>()
                                                     .valueToKey(int(reason))) });
            });
}

void EngineRecorder::record(const QString &signal, const QVariantList &arguments)
{
    events.append({ signal, arguments });
}

int EngineRecorder::count(const QString &signal) const
{
    return int(std::count_if(events.cbegin(), events.cend(),
                             [&](const EngineEvent &event) { return event.signal == signal; }));
}

QStringList EngineRecorder::errors() const
{
    QStringList texts;
    for (const EngineEvent &event : events) {
        if (event.signal == QLatin1String("error"))
            texts.append(event.arguments.at(0).toString());
    }
    return texts;
}

QStringList EngineRecorder::causes() const
{
    QStringList texts;
    for (const EngineEvent &event : events) {
        if (event.signal != QLatin1String("error") || event.arguments.size() < 2)
            continue;
        const auto error = event.arguments.at(1).value<InstallerError>();
        QString text = QString::fromLatin1(
                QMetaEnum::fromType<InstallerError::Cause>().valueToKey(int(error.cause)));
        if (error.cause != InstallerError::Cause::Unknown && !error.folder.isEmpty())
            text += QStringLiteral("(%1)").arg(error.folder);
        texts.append(text);
    }
    return texts;
}

bool EngineRecorder::waitFor(const QString &signal, int count, int timeout) const
{
    return QTest::qWaitFor([&] { return this->count(signal) >= count; }, testTime(timeout));
}

bool EngineRecorder::waitForOrError(const QString &signal, int timeout) const
{
    return QTest::qWaitFor([&] { return count(signal) + count(QStringLiteral("error")) > 0; },
                           testTime(timeout))
            && count(signal) > 0;
}

PackageFile packageFile(const QString &name, const QByteArray &content)
{
    return { name, content, QCryptographicHash::hash(content, QCryptographicHash::Sha512) };
}

int simEventCount(const QString &kind)
{
    return simEvents(kind).size();
}

QByteArray makeZip(const std::function<bool(ZipWriter &)> &build)
{
    QTemporaryDir folder;
    // The inner block ends the writer's life before the archive is read back.
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    {
        ZipWriter writer(path);
        if (!build(writer) || !writer.close())
            return {};
    }
    QFile archive(path);
    return archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
}

EngineFixture::EngineFixture()
{
    QString error;
    m_certificate = TestCertificate::create(m_certificateFolder.path(), &error);
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
    m_server = std::make_unique<HttpsServer>(m_certificate.certificateFile, m_certificate.keyFile);
    m_server->start();
    qputenv("QUARV_DOWNLOAD_SERVER", origin().toUtf8());
}

EngineFixture::~EngineFixture()
{
    endTest();
}

void EngineFixture::startTest(const QMap<QString, QByteArray> &machineFiles)
{
    endTest();
    host = std::make_unique<TestHost>();
    machine = std::make_unique<SimMachine>(machineFiles);
    // The server's request list runs on across tests. If it holds 5 requests here, requests()
    // starts at index 5.
    m_firstRequest = m_server->requests().size();
}

void EngineFixture::endTest()
{
    // The engine was given a plain pointer to the host, so it must go before the host does.
    // Resetting an empty pointer does nothing, which lets startTest() and the destructor both call
    // this.
    recorder.reset();
    engine.reset();
    machine.reset();
    host.reset();
}

bool EngineFixture::isReady() const
{
    // No machine yet counts as ready, so this can be checked straight after construction.
    return !m_certificate.caCertificateFile.isEmpty() && m_server->isListening()
            && (!machine || machine->isSeeded());
}

QString EngineFixture::origin() const
{
    return m_server->origin();
}

QJsonObject EngineFixture::manifest(const PackageFile &file, const QJsonObject &extra) const
{
    QJsonObject document
            = quarvManifest(QStringLiteral("2.0.0"),
                            { productFile(origin() + QStringLiteral("/files/") + file.name,
                                          QString::fromLatin1(file.digest.toHex())) });
    for (auto it = extra.begin(); it != extra.end(); ++it)
        document.insert(it.key(), it.value());
    return document;
}

void EngineFixture::serve(const QJsonObject &manifest, const PackageFile &file,
                          HttpsServer::Response packageResponse)
{
    const QByteArray manifestBody = QJsonDocument(manifest).toJson();
    const QByteArray packagePath = "/files/" + file.name.toUtf8();
    // An empty body stands for the file's content, whatever the status, so a test can set just a
    // fault or a status.
    if (packageResponse.body.isEmpty())
        packageResponse.body = file.content;
    // The handler outlives this call, so it captures copies.
    m_server->setHandler([=](const HttpsServer::Request &request) {
        if (request.path == "/setup/package.json")
            return HttpsServer::Response { 200, manifestBody, {} };
        if (request.path == packagePath)
            return packageResponse;
        return HttpsServer::Response { 404, {}, {} };
    });
}

QList<HttpsServer::Request> EngineFixture::requests() const
{
    return m_server->requests().mid(m_firstRequest);
}

int EngineFixture::requestCount(const QByteArray &path) const
{
    // One local list is needed because requests() returns a new one each time, and both iterators
    // must belong to the same list.
    const QList<HttpsServer::Request> requests = this->requests();
    return int(std::count_if(
            requests.cbegin(), requests.cend(),
            [&](const HttpsServer::Request &request) { return request.path == path; }));
}

void EngineFixture::createEngine(RunMode mode)
{
    // The host must exist already, so startTest() comes first. The recorder is connected before
    // the caller can give the engine any work.
    engine = std::make_unique<InstallerManager>(host.get(), mode);
    recorder = std::make_unique<EngineRecorder>(engine.get());
}

bool EngineFixture::settle()
{
    const QString scanned = QStringLiteral("installedVersionsChanged");
    // Counted before refresh(), so with 1 scan recorded the wait is for the 2nd.
    const int scans = recorder->count(scanned);
    engine->refresh();
    return recorder->waitFor(scanned, scans + 1);
}

QString EngineFixture::tempFolder() const
{
    // Only the path is built; a test that needs the folder beforehand creates it.
    return tempFolderPath() + QStringLiteral("/Quarv-installer");
}

QString EngineFixture::installRoot() const
{
    return localAppDataFolder() + QStringLiteral("/Quarv");
}
