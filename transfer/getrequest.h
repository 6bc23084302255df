#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

// Header names and values that a request carries besides Qt's own.
using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

// The request for address, parsed tolerantly, with the given headers and no
// other header or attribute: no redirects followed, no cache control.
[[nodiscard]] QNetworkRequest getRequest(const QString &address, const RawHeaders &headers = {});
