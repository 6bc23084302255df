/*
 * Extends the process-wide default TLS configuration, which a connection takes over when it is set
 * up, so this must run before the first one; without certificates the default stays unchanged.
 */
#include "core/trustedcertificates.h"

#include "settings/settings.h"

#include <QSslCertificate>
#include <QSslConfiguration>

void trustExtraCaCertificates()
{
    const QString file = Settings::extraCaCertificatesFile();
    if (file.isEmpty())
        return;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
