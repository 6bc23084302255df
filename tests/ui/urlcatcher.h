#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the desktop would open: install it for a scheme with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};
