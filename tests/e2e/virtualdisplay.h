#pragma once

#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>

// An X server of its own (Xvfb) on which the installer shows its real
// windows, worked as a person works them: xdotool moves the pointer and
// clicks. Windows are found by their titles; places in them are given from
// their edges, since a click is the only way into a window's widgets.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isValid() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }

    // The shown window whose title is exactly title, 0 when none appears in
    // time.
    qulonglong waitForWindow(const QString &title, int timeoutMs = 30000) const;
    bool isShown(const QString &title) const;
    QSize windowSize(qulonglong window) const;
    // Clicks at a point of the window; negative coordinates count from its
    // right or bottom edge.
    bool click(qulonglong window, QPoint at) const;

private:
    QString xdotool(const QStringList &arguments, bool *succeeded = nullptr) const;

    QProcess m_server;
    QString m_name;
};
