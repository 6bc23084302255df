#pragma once

#include "tests/support/whenmodal.h"
#include "ui/alertwidget.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

// What a test sees of an installer window, found by the widgets' names.
struct DialogProbe
{
    QWidget *dialog;

    template<typename T>
    T *child(const char *name) const
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    QString page() const
    {
        return child<QStackedWidget>("pages")->currentWidget()->objectName();
    }
    QString infoText() const { return child<QLabel>("infoLabel")->text(); }
    QString statusText() const { return child<QLabel>("statusLabel")->text(); }
    QProgressBar *bar() const { return child<QProgressBar>("progressBar"); }
    bool shown(const char *name) const { return child<QWidget>(name)->isVisibleTo(dialog); }
    // The banners' texts as the labels show them (links restyled).
    QString messageText() const
    {
        return child<AlertWidget>("messageAlert")->findChild<QLabel *>(QStringLiteral("textLabel"))->text();
    }
    QString alertText() const
    {
        return child<AlertWidget>("alert")->findChild<QLabel *>(QStringLiteral("textLabel"))->text();
    }
    // The colour painted in the middle of a banner.
    QColor bannerColour(const char *name) const
    {
        QWidget *banner = child<QWidget>(name);
        return banner->grab().toImage().pixelColor(banner->width() / 2, 3);
    }
};
