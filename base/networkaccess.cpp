#include "base/networkaccess.h"

#include "base/installerhost.h"
#include "base/logmessage.h"

#include <QAuthenticator>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

namespace {

// The system's proxy settings, looked up for every request of one manager:
// on Windows the user's Internet settings, elsewhere the http_proxy,
// https_proxy, all_proxy and no_proxy environment variables. Set on each
// manager rather than application-wide, so that the installer's requests
// follow the settings and nothing else in the process is changed.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// Answers a manager's proxyAuthenticationRequired, on the manager's thread.
// Qt asks again for the same request when the proxy refused the answer, and
// for a later request when the manager's own memory of it was refused; the
// host is told what was refused, so it can offer something else or give up.
class ProxyAuthentication : public QObject
{
public:
    ProxyAuthentication(InstallerHost *host, QNetworkAccessManager *network)
        : QObject(network)
        , m_host(host)
    {
        connect(network, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                &ProxyAuthentication::answer);
    }

private:
    void answer(const QNetworkProxy &proxy, QAuthenticator *authenticator)
    {
        const QString name = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
        const auto given = m_given.constFind(name);
        const std::optional<ProxyLogin> rejected
                = given == m_given.cend() ? std::nullopt : std::optional<ProxyLogin>(*given);
        logMessage(m_host, "The proxy %s asks for credentials", qUtf8Printable(name));
        const std::optional<ProxyLogin> login = m_host->proxyLogin(name, rejected);
        if (!login) {
            // Left unanswered, the request fails with Qt's proxy error.
            logMessage(m_host, "No credentials for the proxy %s", qUtf8Printable(name));
            return;
        }
        m_given.insert(name, *login);
        authenticator->setUser(login->user);
        authenticator->setPassword(login->password);
    }

    InstallerHost *const m_host;
    QHash<QString, ProxyLogin> m_given; // by proxy, what this manager offered last
};

} // namespace

QNetworkAccessManager *newNetworkAccessManager(InstallerHost *host, QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    network->setProxyFactory(new SystemProxyFactory);
    new ProxyAuthentication(host, network);
    return network;
}
