/*
 * Turns each report into a line in the reports file and an answer for the client. A body that is
 * not a JSON object gets status 400 and leaves no line. open() has to succeed before the first
 * answer(), because record() writes to the file it opened. A failed write is told on stderr and
 * does not change the answer.
 */
#include "tools/quarv-devserver/setupservice.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cstdio>

namespace {

// The user name of a Basic "Authorization" header; false when there is none.
bool basicUserName(const QByteArray &authorization, QString *user)
{
    const QByteArray scheme = authorization.left(6).toLower();
    if (scheme != "basic ")
        return false;
    const QByteArray credentials = QByteArray::fromBase64(authorization.mid(6).trimmed());
    // The first colon ends the name: "ann:a:b" gives "ann". Without a colon the whole text is the
    // name.
    const int colon = credentials.indexOf(':');
    *user = QString::fromUtf8(colon < 0 ? credentials : credentials.left(colon));
    return true;
}

} // namespace

SetupService::SetupService(const QString &reportsFile, const QString &installInfoText)
    : m_reports(reportsFile)
    , m_installInfoText(installInfoText)
{ }

bool SetupService::open(QString *error)
{
    if (m_reports.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    *error = QStringLiteral("cannot open %1: %2").arg(m_reports.fileName(), m_reports.errorString());
    return false;
}

HttpResponse SetupService::answer(const HttpRequest &request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return { 400, {}, "The report is not a JSON object.\n" };
    const QJsonObject report = document.object();

    // A uid that is missing or not a string reads as empty, and so gets a new one too.
    const QString sentUid = report.value(QStringLiteral("uid")).toString();
    const QString uid = sentUid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                          : sentUid;

    QJsonObject line;
    line.insert(QStringLiteral("time"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // Only these keys are copied, with the JSON type they came in, and a key that was not sent
    // stays absent.
    for (const char *key : { "action", "mode", "version", "os", "os_version", "os_bits",
                             "elevated" }) {
        const QString name = QString::fromLatin1(key);
        if (report.contains(name))
            line.insert(name, report.value(name));
    }
    // An empty "uid" beside a filled "answered_uid" shows that the identifier was made here.
    line.insert(QStringLiteral("uid"), sentUid);
    line.insert(QStringLiteral("answered_uid"), uid);
    line.insert(QStringLiteral("accept_language"),
                QString::fromLatin1(request.headers.value("accept-language")));
    QString user;
    if (basicUserName(request.headers.value("authorization"), &user))
        line.insert(QStringLiteral("user"), user);
    record(line);

    QJsonObject answer { { QStringLiteral("uid"), uid } };
    if (!m_installInfoText.isEmpty())
        answer.insert(QStringLiteral("install_info_text"), m_installInfoText);
    return { 200,
             { { "Content-Type", "application/json" } },
             QJsonDocument(answer).toJson(QJsonDocument::Compact) };
}

void SetupService::record(const QJsonObject &line)
{
    // Compact JSON escapes line breaks inside texts, so a report cannot spread over two lines. The
    // flush lets a test read it while the server still runs.
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (m_reports.write(text) != text.size() || !m_reports.flush())
        std::fprintf(stderr, "quarv-devserver: cannot record a report in %s: %s\n",
                     qUtf8Printable(m_reports.fileName()), qUtf8Printable(m_reports.errorString()));
}
