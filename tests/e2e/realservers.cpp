#include "tests/e2e/realservers.h"

#include "tests/support/testcertificate.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

const char rulesFile[] = QUARV_NGINX_RULES;

// A loopback port that nothing listens on now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until the server has started and takes connections, or has ended.
// A fast server may listen before this process has seen it start, so the
// start is waited for first: polling alone could find it listening while
// its state still says Starting.
bool waitUntilListening(QProcess &process, quint16 port)
{
    if (!process.waitForStarted(20000))
        return false;
    return QTest::qWaitFor(
                   [&] {
                       if (process.state() == QProcess::NotRunning)
                           return true;
                       QTcpSocket socket;
                       socket.connectToHost(QHostAddress::LocalHost, port);
                       return socket.waitForConnected(200);
                   },
                   20000)
            && process.state() == QProcess::Running;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer()
{
    stop(m_process);
}

bool NginxServer::start(const QString &root, bool slowWholeFiles)
{
    QString error;
    const TestCertificate certificate = TestCertificate::create(m_folder.path(), &error);
    m_port = freePort();
    if (certificate.caCertificateFile.isEmpty() || m_port == 0) {
        qWarning("nginx: %s", qPrintable(error));
        return false;
    }
    m_caCertificateFile = certificate.caCertificateFile;
    // As root the master process would make its workers "nobody", who cannot
    // read the test's folders.
    const QString config
            = QStringLiteral(R"(%1
daemon off;
worker_processes 1;
pid %2/nginx.pid;
error_log %2/error.log;
events { worker_connections 64; }
http {
    log_format quarv '$request_method $uri $status $http_range';
    access_log %2/access.log quarv;
    client_body_temp_path %2/client_body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    map $http_range $quarv_rate { "" %3; default 0; }
    server {
        listen 127.0.0.1:%4 ssl;
        ssl_certificate %5;
        ssl_certificate_key %6;
        root %7;
        limit_rate $quarv_rate;
        include %8;
    }
}
)")
                      .arg(geteuid() == 0 ? QStringLiteral("user root;") : QString(),
                           m_folder.path(),
                           slowWholeFiles ? QStringLiteral("32k") : QStringLiteral("0"))
                      .arg(m_port)
                      .arg(certificate.certificateFile, certificate.keyFile, root,
                           QString::fromUtf8(rulesFile));
    const QString configPath = m_folder.filePath(QStringLiteral("nginx.conf"));
    if (!writeText(configPath, config.toUtf8()))
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QStringLiteral("nginx"),
                    { QStringLiteral("-p"), m_folder.path(), QStringLiteral("-c"), configPath,
                      QStringLiteral("-e"), m_folder.filePath(QStringLiteral("error.log")) });
    if (!waitUntilListening(m_process, m_port)) {
        qWarning("nginx did not start: %s",
                 qPrintable(logLines(m_folder.filePath(QStringLiteral("error.log")))
                                    .join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

QString NginxServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

QStringList NginxServer::requests() const
{
    return logLines(m_folder.filePath(QStringLiteral("access.log")));
}

SquidProxy::SquidProxy() = default;

SquidProxy::~SquidProxy()
{
    stop(m_process);
}

bool SquidProxy::start(const QString &user, const QString &password)
{
    m_port = freePort();
    QProcess hasher;
    hasher.start(QStringLiteral("openssl"),
                 { QStringLiteral("passwd"), QStringLiteral("-apr1"), password });
    if (m_port == 0 || !hasher.waitForFinished(10000) || hasher.exitCode() != 0)
        return false;
    const QByteArray folder = m_folder.path().toUtf8();
    const QByteArray passwords = user.toUtf8() + ':' + hasher.readAllStandardOutput();
    // Squid will not run as root: it becomes the user "proxy", which must
    // reach its own folder.
    QString effectiveUser;
    if (geteuid() == 0) {
        const passwd *proxy = getpwnam("proxy");
        if (!proxy || chown(folder.constData(), proxy->pw_uid, proxy->pw_gid) != 0)
            return false;
        effectiveUser = QStringLiteral("cache_effective_user proxy");
    }
    const QString config = QStringLiteral(R"(http_port 127.0.0.1:%1
%2
pid_filename %3/squid.pid
cache_log %3/cache.log
logformat quarv %Ss/%>Hs %rm %ru %un
access_log stdio:%3/access.log quarv
cache_store_log none
coredump_dir %3
cache deny all
shutdown_lifetime 0 seconds
visible_hostname localhost
auth_param basic program /usr/lib/squid/basic_ncsa_auth %3/htpasswd
auth_param basic realm Quarv test proxy
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
)")
                                   .arg(m_port)
                                   .arg(effectiveUser, m_folder.path());
    const QString configPath = m_folder.filePath(QStringLiteral("squid.conf"));
    if (!writeText(m_folder.filePath(QStringLiteral("htpasswd")), passwords)
        || !writeText(configPath, config.toUtf8()))
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A service name of its own: squid names its shared memory after it.
    m_process.start(QStringLiteral("squid"),
                    { QStringLiteral("-N"), QStringLiteral("-n"),
                      QStringLiteral("quarvtest%1").arg(QCoreApplication::applicationPid()),
                      QStringLiteral("-f"), configPath });
    if (!waitUntilListening(m_process, m_port)) {
        qWarning("squid did not start: %s",
                 qPrintable(logLines(m_folder.filePath(QStringLiteral("cache.log")))
                                    .join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

QString SquidProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QStringList SquidProxy::requests() const
{
    return logLines(m_folder.filePath(QStringLiteral("access.log")));
}
