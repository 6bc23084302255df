#pragma once

#include <QNetworkReply>

// The status and headers of a server's answer, as the network gives them,
// without a connection.
class ServerAnswer : public QNetworkReply
{
public:
    ServerAnswer(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        for (const auto &[name, value] : headers) {
            // A header value is one line; the network never gives others.
            // Qt 5.15 reads past the end of a Last-Modified date that ends
            // in a comma (its date parser skips two characters after it):
            // Qt's fault, which would hide the code under test.
            if (!value.isEmpty() && !value.contains('\r') && !value.contains('\n')
                && !(name == "Last-Modified" && value.endsWith(',')))
                setRawHeader(name, value);
        }
    }
    void abort() override { }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};
