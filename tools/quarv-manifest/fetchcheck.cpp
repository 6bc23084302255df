#include "tools/quarv-manifest/fetchcheck.h"

#include "tools/quarv-manifest/packagecheck.h"

#include "crypto/primitives.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryFile>

namespace {

// No answer within this time is an answer of its own.
constexpr int transferTimeout = 30000;

// Why a finished reply is not a whole 200 answer; empty when it is.
QString answerProblem(const char *method, const QUrl &url, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl target = url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
        const bool otherHost = target.host().compare(url.host(), Qt::CaseInsensitive) != 0
                || target.port(443) != url.port(443);
        return QStringLiteral("%1 %2 answered %3, a redirect to %4%5; the installer follows no "
                              "redirect")
                .arg(QLatin1String(method), url.toString())
                .arg(status)
                .arg(target.toString(),
                     otherHost ? QStringLiteral(" on another host (%1)").arg(target.host())
                               : QString());
    }
    if (status != 0 && status != 200)
        return QStringLiteral("%1 %2 answered %3 %4")
                .arg(QLatin1String(method), url.toString())
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (reply->error() != QNetworkReply::NoError)
        return QStringLiteral("%1 %2 failed: %3")
                .arg(QLatin1String(method), url.toString(), reply->errorString());
    return QString();
}

} // namespace

Fetcher::Fetcher(const QList<QSslCertificate> &extraAuthorities)
    : m_extraAuthorities(extraAuthorities)
{ }

Fetcher::Result Fetcher::fetch(const QUrl &url, QIODevice *into) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeout);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(m_extraAuthorities);
    request.setSslConfiguration(tls);

    Result result;
    QEventLoop loop;
    QNetworkReply *head = network.head(request);
    QObject::connect(head, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString headProblem = answerProblem("HEAD", url, head);
    const QVariant announced = head->header(QNetworkRequest::ContentLengthHeader);
    head->deleteLater();
    if (!headProblem.isEmpty()) {
        result.problems.append(headProblem);
        return result;
    }

    Crypto::Sha512 hash;
    QNetworkReply *get = network.get(request);
    QObject::connect(get, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray data = get->readAll();
        hash.addData(data);
        result.size += data.size();
        into->write(data);
    });
    QObject::connect(get, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray rest = get->readAll();
    hash.addData(rest);
    result.size += rest.size();
    into->write(rest);
    const QString getProblem = answerProblem("GET", url, get);
    get->deleteLater();
    if (!getProblem.isEmpty()) {
        result.problems.append(getProblem);
        return result;
    }
    result.sha512 = hash.result();
    if (announced.isValid() && announced.toLongLong() != result.size)
        result.problems.append(QStringLiteral("HEAD %1 announced %2 bytes, GET gave %3")
                                       .arg(url.toString())
                                       .arg(announced.toLongLong())
                                       .arg(result.size));
    return result;
}

// Every file the manifest lists, fetched from its address as the installer
// would fetch it: what the server answers, and whether what it sends is the
// file the entry describes (for a package: its digest, a ZIP, the program).
QStringList fetchedFileErrors(const Model::Instructions &instructions, const Fetcher &fetcher,
                              QJsonArray *fetched)
{
    QStringList errors;
    QMap<QString, QStringList> byAddress; // a file listed twice is fetched once
    const auto check = [&](const QList<Model::RemoteFile> &files, const char *key,
                           bool isPackage) {
        for (int i = 0; i < files.size(); ++i) {
            const Model::RemoteFile &file = files.at(i);
            if (!file.url().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
                continue; // an error of its own already
            if (!byAddress.contains(file.url())) {
                QTemporaryFile body;
                QStringList problems;
                if (!body.open()) {
                    problems.append(QStringLiteral("cannot make a temporary file"));
                } else {
                    const Fetcher::Result result = fetcher.fetch(QUrl(file.url()), &body);
                    body.flush();
                    problems = result.problems;
                    if (problems.isEmpty() && isPackage)
                        problems = packageProblems(body.fileName(), file.url(), file,
                                                   instructions.exeName());
                    else if (problems.isEmpty() && !file.sha512().isEmpty()
                             && result.sha512 != file.sha512())
                        problems.append(QStringLiteral("%1 does not have the SHA-512 digest "
                                                       "\"checksums\"/\"sha512\" names (it has "
                                                       "%2): every download would fail its check")
                                                .arg(file.url(),
                                                     QString::fromLatin1(result.sha512.toHex())));
                    fetched->append(QJsonObject { { QStringLiteral("url"), file.url() },
                                                  { QStringLiteral("size"), result.size },
                                                  { QStringLiteral("problems"),
                                                    QJsonArray::fromStringList(problems) } });
                }
                byAddress.insert(file.url(), problems);
            }
            for (const QString &problem : byAddress.value(file.url()))
                errors.append(QStringLiteral("\"%1\"[%2]: %3").arg(QLatin1String(key)).arg(i).arg(problem));
        }
    };
    check(instructions.productFiles(), "product_files", true);
    check(instructions.installerFiles(), "installer_files", false);
    return errors;
}
