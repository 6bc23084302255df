#pragma once

#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>

// An X server of its own (Xvfb) on which the installer shows its real
// windows, worked as a person works them: xdotool moves the pointer and
// clicks, and types on the keyboard. Windows are found by their titles;
// places in them are given from their edges, since a click or a key is the
// only way into a window's widgets. Every wait here keeps the caller's event
// loop running, so servers inside the test process go on answering.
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
    bool isShown(const QString &title) const { return !windows(title).isEmpty(); }
    // The shown windows whose title is exactly title; a window closed and
    // shown anew under the same title is another one.
    QList<qulonglong> windows(const QString &title) const;
    QSize windowSize(qulonglong window) const;
    // Clicks at a point of the window; negative coordinates count from its
    // right or bottom edge.
    bool click(qulonglong window, QPoint at) const;
    // Gives the window the keyboard and types text into its focused widget.
    bool type(qulonglong window, const QString &text) const;
    // Gives the window the keyboard and presses keys, named as X names them
    // ("Tab", "Return").
    bool pressKeys(qulonglong window, const QStringList &keys) const;

private:
    QString xdotool(const QStringList &arguments, bool *succeeded = nullptr) const;
    bool withKeyboard(qulonglong window, const QStringList &command) const;

    QProcess m_server;
    QString m_name;
};
