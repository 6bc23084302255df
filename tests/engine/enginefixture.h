#pragma once

#include "engine/installermanager.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"
#include "tests/support/testhost.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <functional>
#include <memory>

class ZipWriter;

// One signal of the engine as the test thread received it.
struct EngineEvent
{
    QString signal;
    QVariantList arguments;
};

// Records every signal of an engine in the order it arrives on the test
// thread. The engine emits from its worker thread; the recorder lives on the
// test thread, so the signals reach it queued, as they reach a window.
class EngineRecorder : public QObject
{
    Q_OBJECT

public:
    explicit EngineRecorder(InstallerManager *manager);

    QList<EngineEvent> events;

    int count(const QString &signal) const;
    // Every error as its kind, with its detail in brackets ("DownloadFailed(404)",
    // "FilesNotRemoved(<folder>)"), and "withdrawn" for each taken back, in
    // order.
    QStringList errors() const;
    // The cause of every error, not those taken back, with the folder it
    // names in brackets ("DiskFull(<folder>)", "ServerAnswered").
    QStringList causes() const;
    // Waits until the signal has been received count times in all.
    bool waitFor(const QString &signal, int count = 1, int timeout = 20000) const;
    // Waits until the signal or an error has been received; true when the
    // signal came. Errors, shown or withdrawn, are recorded as "error".
    bool waitForOrError(const QString &signal, int timeout = 20000) const;

private:
    void record(const QString &signal, const QVariantList &arguments = {});
};

// A package file of the manifest: what the server sends at path, with the
// digest the manifest names.
struct PackageFile
{
    QString name; // the last segment of the url, such as "quarv-2.0.0.zip"
    QByteArray content;
    QByteArray digest; // SHA-512 of content unless a test changes it
};

// Everything an engine test needs: a throw-away authority trusted by this
// process and an HTTPS server on loopback that the engine takes for its
// download server, made once for a test class; and for each test a fresh
// simulated machine, a host and the engine.
class EngineFixture
{
public:
    EngineFixture();
    ~EngineFixture();

    bool isReady() const;
    QString origin() const;

    // A fresh machine seeded with files (see SimMachine) and a fresh host;
    // the previous test's engine goes first.
    void startTest(const QMap<QString, QByteArray> &machineFiles = {});
    void endTest();

    // A manifest for version 2.0.0 whose one package, for every Windows, is
    // file; extra keys are added or replace the defaults.
    QJsonObject manifest(const PackageFile &file, const QJsonObject &extra = {}) const;
    // Serves manifest at /setup/package.json and the file at /files/<name>;
    // every other path is 404.
    void serve(const QJsonObject &manifest, const PackageFile &file,
               HttpsServer::Response packageResponse = {});
    // How many requests of this test reached the path so far.
    int requestCount(const QByteArray &path) const;
    QList<HttpsServer::Request> requests() const;

    // Creates the engine (and its recorder) for the current machine.
    void createEngine(RunMode mode = RunMode::Install);

    // Waits until the engine has done all it was given so far and its
    // signals have arrived, so that a signal that did not come will not:
    // a scan of the installed versions, queued behind that work, answers
    // last. (The engine also asks for the manifest again.)
    bool settle();

    QString tempFolder() const; // the engine's temporary folder
    QString installRoot() const;

    HttpsServer *server() { return m_server.get(); }
    std::unique_ptr<TestHost> host;
    std::unique_ptr<SimMachine> machine;
    std::unique_ptr<InstallerManager> engine;
    std::unique_ptr<EngineRecorder> recorder;

private:
    QTemporaryDir m_certificateFolder;
    TestCertificate m_certificate;
    std::unique_ptr<HttpsServer> m_server;
    int m_firstRequest = 0; // of this test, in the server's list
};

PackageFile packageFile(const QString &name, const QByteArray &content);

// How many events of the kind the current machine's events.log holds.
int simEventCount(const QString &kind);

// The bytes of a ZIP archive that build filled, or empty when it failed.
QByteArray makeZip(const std::function<bool(ZipWriter &)> &build);
