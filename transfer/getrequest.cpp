/*
 * Fills a request header by header, so a name given twice keeps its last value.
 */
#include "transfer/getrequest.h"

#include <QUrl>

QNetworkRequest getRequest(const QString &address, const RawHeaders &headers)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return request;
}
