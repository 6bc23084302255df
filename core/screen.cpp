#include "core/screen.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>
#include <QWidget>

QScreen *screenOfWidget(QWidget *widget)
{
    const int index = QApplication::desktop()->screenNumber(widget);
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The index is -1 for a widget that is on no screen.
    if (index >= 0 && index < screens.size())
        return screens.at(index);
    return QGuiApplication::primaryScreen();
}

void centerOnScreen(QWidget *widget)
{
    QScreen *screen = nullptr;
    if (QWidget *parent = widget->parentWidget())
        screen = screenOfWidget(parent);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    // A widget 400 wide in an area 1000 wide that starts at 1920 goes to 1920 + 300 = 2220.
    const QRect area = screen->availableGeometry();
    widget->move(area.left() + (area.width() - widget->width()) / 2,
                 area.top() + (area.height() - widget->height()) / 2);
}

QFont fontForPixelRatio(const QFont &font, qreal devicePixelRatio)
{
    constexpr qreal readablePointSize = 10;
    // A font set in pixels has no point size (-1) and stays as it is.
    if (devicePixelRatio < 2.0 || font.pointSizeF() < 0 || font.pointSizeF() >= readablePointSize)
        return font;
    QFont larger = font;
    larger.setPointSizeF(readablePointSize);
    return larger;
}
