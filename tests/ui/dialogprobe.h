#pragma once

#include "tests/support/whenmodal.h"
#include "ui/alertwidget.h"

#include <QAccessible>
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
    // The controls that Tab reaches, in the order it reaches them, by their
    // object names (or class names).
    QStringList tabOrder() const
    {
        QStringList order;
        QWidget *widget = dialog;
        while ((widget = widget->nextInFocusChain()) != dialog) {
            if (widget->isVisible() && widget->isEnabled()
                && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
                order << nameOf(widget);
        }
        return order;
    }
    // The visible controls, pictures and progress bars that tell a screen
    // reader no name.
    QStringList unnamed() const
    {
        QStringList found;
        for (QWidget *widget : dialog->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<QLabel *>(widget);
            const bool picture = label && !label->pixmap(Qt::ReturnByValue).isNull();
            const bool control = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
                    || qobject_cast<QProgressBar *>(widget);
            if (!widget->isVisibleTo(dialog) || !(picture || control))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                found << nameOf(widget);
        }
        return found;
    }
    static QString nameOf(const QWidget *widget)
    {
        return widget->objectName().isEmpty()
                ? QString::fromLatin1(widget->metaObject()->className())
                : widget->objectName();
    }
    // The colour painted in the middle of a banner.
    QColor bannerColour(const char *name) const
    {
        QWidget *banner = child<QWidget>(name);
        return banner->grab().toImage().pixelColor(banner->width() / 2, 3);
    }
};
