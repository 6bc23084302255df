#include "tests/e2e/virtualdisplay.h"
#include "tests/support/testtime.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

VirtualDisplay::VirtualDisplay()
{
    // Xvfb picks a free display itself and writes its number to standard
    // output, so tests that run at once never meet.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QElapsedTimer clock;
    clock.start();
    // Output may arrive in pieces, so this waits for a whole line, within 10 seconds in total. The
    // wait also fails when Xvfb cannot start or exits, which ends the loop early; the name then
    // stays empty.
    while (!m_server.canReadLine() && clock.elapsed() < 10000
           && m_server.waitForReadyRead(int(10000 - clock.elapsed())))
        ;
    const QByteArray number = m_server.readLine().trimmed();
    bool isNumber = false;
    number.toInt(&isNumber);
    if (isNumber)
        m_name = QLatin1Char(':') + QString::fromLatin1(number);
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // A polite stop first, so that Xvfb can remove its lock file and socket; it is killed only if
    // still running after 10 seconds.
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString VirtualDisplay::xdotool(const QStringList &arguments, bool *succeeded) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the child process only; the test's own environment keeps its DISPLAY.
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // Unlike waitForFinished(), this keeps the test's event loop turning while the tool runs.
    const bool finished = QTest::qWaitFor(
            [&tool] { return tool.state() == QProcess::NotRunning; }, 10000);
    if (!finished) {
        tool.kill();
        tool.waitForFinished();
    }
    if (succeeded)
        *succeeded = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

qulonglong VirtualDisplay::waitForWindow(const QString &title, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QList<qulonglong> found = windows(title);
        if (!found.isEmpty()) {
            // A window just mapped may not have its final size yet.
            QTest::qWait(testTime(200));
            return found.first();
        }
        QTest::qWait(100);
    } while (clock.elapsed() < testTime(timeoutMs));
    return 0;
}

QList<qulonglong> VirtualDisplay::windows(const QString &title) const
{
    bool found = false;
    // The tool takes a regular expression: escaping and anchoring make the dots in "1.3.1" literal
    // and keep longer titles from matching.
    const QString output = xdotool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
              QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$') },
            &found);
    QList<qulonglong> result;
    if (!found)
        return result;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        result.append(line.toULongLong());
    return result;
}

QSize VirtualDisplay::windowSize(qulonglong window) const
{
    const QString shell = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::number(window) });
    const QRegularExpressionMatch width
            = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell);
    const QRegularExpressionMatch height
            = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(shell);
    // If the tool printed no geometry, the captures are empty and convert to 0, giving an empty
    // size that click() rejects.
    return QSize(width.captured(1).toInt(), height.captured(1).toInt());
}

bool VirtualDisplay::click(qulonglong window, QPoint at) const
{
    const QSize size = windowSize(window);
    if (size.isEmpty())
        return false;
    // Negative coordinates count back from the right or bottom edge: y = -22 in a window 400 high
    // becomes 378.
    const int x = at.x() < 0 ? size.width() + at.x() : at.x();
    const int y = at.y() < 0 ? size.height() + at.y() : at.y();
    bool clicked = false;
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
              QString::number(x), QString::number(y), QStringLiteral("click"),
              QStringLiteral("1") },
            &clicked);
    return clicked;
}

bool VirtualDisplay::type(qulonglong window, const QString &text) const
{
    // The "--" ends the options, so text starting with a dash is typed rather than parsed.
    return withKeyboard(window, { QStringLiteral("type"), QStringLiteral("--delay"),
                                  QStringLiteral("20"), QStringLiteral("--"), text });
}

bool VirtualDisplay::pressKeys(qulonglong window, const QStringList &keys) const
{
    return withKeyboard(window,
                        QStringList { QStringLiteral("key"), QStringLiteral("--delay"),
                                      QStringLiteral("20"), QStringLiteral("--") }
                                + keys);
}

// Keys go to the window that has the input focus; without a window manager
// nobody gives it but the one who types.
bool VirtualDisplay::withKeyboard(qulonglong window, const QStringList &command) const
{
    bool succeeded = false;
    // Focus and keys go in one xdotool run; --sync holds the keys back until the window has the
    // focus.
    xdotool(QStringList { QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                          QString::number(window) }
                    + command,
            &succeeded);
    return succeeded;
}
