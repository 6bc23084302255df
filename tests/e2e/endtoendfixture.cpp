#include "tests/e2e/endtoendfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool EndToEndFixture::prepare()
{
    m_scratch.reset(new QTemporaryDir);
    return m_scratch->isValid() && QDir().mkpath(machinePath())
            && writeFile(manifestPath(), manifestSkeleton);
}

void EndToEndFixture::finish()
{
    if (m_server) {
        m_server->terminate(); // lets it remove its authority's folder
        if (!m_server->waitForFinished(10000))
            m_server->kill();
        m_server.reset();
    }
    m_settings.clear();
    m_scratch.reset();
}

bool EndToEndFixture::startServer(const QStringList &options)
{
    m_server.reset(new QProcess);
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral(QUARV_DEVSERVER_BINARY),
                    options
                            + QStringList { QStringLiteral("--reports"),
                                            m_scratch->filePath(QStringLiteral("reports.jsonl")),
                                            m_scratch->filePath(QStringLiteral("published")) });
    const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='([^']*)'$"));
    for (;;) {
        if (!m_server->canReadLine() && !m_server->waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(m_server->readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            break;
        const QRegularExpressionMatch match = exportLine.match(line);
        if (match.hasMatch())
            m_settings.insert(match.captured(1), match.captured(2));
    }
    return m_settings.size() == 3;
}

// The sample application "Quarv.exe" notes each start in the machine folder.
bool EndToEndFixture::publish(const QString &version)
{
    const QString folder = m_scratch->filePath(QStringLiteral("application-") + version);
    const QByteArray program = "#!/bin/sh\necho " + version.toUtf8() + " >>'"
            + machinePath(QStringLiteral("started.log")).toUtf8() + "'\n";
    if (!writeFile(folder + QStringLiteral("/Quarv.exe"), program)
        || !QFile::setPermissions(folder + QStringLiteral("/Quarv.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !writeFile(folder + QStringLiteral("/docs/readme.txt"), version.toUtf8()))
        return false;
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(QStringLiteral(QUARV_PUBLISH_BINARY),
                    { QStringLiteral("package"), folder, QStringLiteral("--version"), version,
                      QStringLiteral("--manifest"), manifestPath(), QStringLiteral("--base-url"),
                      m_settings.value(QStringLiteral("QUARV_DOWNLOAD_SERVER"))
                              + QStringLiteral("/setup") });
    return publisher.waitForFinished(30000) && publisher.exitCode() == 0;
}

// Replaces a published package; the manifest's digest follows it or not.
void EndToEndFixture::setPackage(const QString &version, const QByteArray &data, bool fixDigest)
{
    QVERIFY(writeFile(packagePath(version), data));
    QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath())).object();
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject entry = files.at(0).toObject();
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha512).toHex();
    QByteArray wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    entry.insert(QStringLiteral("checksums"),
                 QJsonObject { { QStringLiteral("sha512"),
                                 QString::fromLatin1(fixDigest ? digest : wrong) } });
    files.replace(0, entry);
    manifest.insert(QStringLiteral("product_files"), files);
    QVERIFY(writeFile(manifestPath(), QJsonDocument(manifest).toJson()));
}

// Runs the installer until it ends, or until it shows an error (its window
// then stays open and is closed here).
Run EndToEndFixture::runInstaller(const QString &program, const QStringList &arguments,
                                  const QMap<QString, QString> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUARV_SIM_DIR"), machinePath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUARV_LOG"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("HOME"), m_scratch->filePath(QStringLiteral("home")));
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        env.insert(it.key(), it.value());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());

    QProcess installer;
    installer.setProcessEnvironment(env);
    installer.setProcessChannelMode(QProcess::SeparateChannels);
    installer.start(program, arguments + QStringList { QStringLiteral("-force") });
    Run run;
    // Events go on while waiting, so that servers of the test's own process
    // keep answering the installer.
    const auto endedWithin = [&installer](int milliseconds) {
        return QTest::qWaitFor([&] { return installer.state() == QProcess::NotRunning; },
                               milliseconds);
    };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (endedWithin(100)) {
            run.ended = true;
            break;
        }
        run.log += QString::fromUtf8(installer.readAllStandardError());
        // Another half second shows whether anything goes on after it.
        if (run.log.contains(QLatin1String("Error shown: ")) && !endedWithin(500))
            break;
    }
    if (!run.ended) {
        installer.kill();
        installer.waitForFinished();
    }
    run.log += QString::fromUtf8(installer.readAllStandardError());
    return run;
}

QJsonArray EndToEndFixture::reports() const
{
    QJsonArray result;
    const QList<QByteArray> lines
            = readFile(m_scratch->filePath(QStringLiteral("reports.jsonl"))).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

// The machine's uninstall entry for Quarv as quarv-sim sees it; empty when
// there is none.
QJsonObject EndToEndFixture::uninstallEntry() const
{
    QProcess sim;
    sim.start(QStringLiteral(QUARV_SIM_BINARY),
              { QStringLiteral("--machine"), machinePath(), QStringLiteral("info"),
                QStringLiteral("--json") });
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return {};
    const QJsonArray software = QJsonDocument::fromJson(sim.readAllStandardOutput())
                                        .object()
                                        .value(QStringLiteral("installedSoftware"))
                                        .toArray();
    for (const QJsonValue &program : software) {
        if (program.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Quarv"))
            return program.toObject();
    }
    return {};
}
