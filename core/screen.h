#pragma once

#include <QFont>

class QScreen;
class QWidget;

// The screen that shows the widget, else the primary screen.
QScreen *screenOfWidget(QWidget *widget);

// Moves the widget to the middle of the available area (without task bars) of
// its parent's screen, or of the primary screen for a widget without parent.
void centerOnScreen(QWidget *widget);

// The application's font for a screen of that device pixel ratio: at least 10
// points on a high-density screen (a ratio of 2 or more), where the style's
// default reads small; a larger font the user chose stays. Otherwise the font
// as it is.
QFont fontForPixelRatio(const QFont &font, qreal devicePixelRatio);
