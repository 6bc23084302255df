#pragma once

class QWidget;

// Gives the installer's own widgets the roles that screen readers expect,
// which Qt cannot know: a banner is an alert, and a label with a link is a
// link that can be followed. Once per process; each such widget asks for it
// when it is made.
void installAccessibleRoles();

// Has a screen reader say the widget's name now, wherever the user is: an
// alert, for errors, the end and the milestones of progress.
void announce(QWidget *widget);
