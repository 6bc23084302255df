#pragma once

class QScreen;
class QWidget;

// The screen that shows the widget, else the primary screen.
QScreen *screenOfWidget(QWidget *widget);

// Moves the widget to the middle of the available area (without task bars) of
// its parent's screen, or of the primary screen for a widget without parent.
void centerOnScreen(QWidget *widget);
