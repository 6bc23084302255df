#pragma once

// Qt 5 gives every dialog a "?" button in its title bar on Windows, which asks
// for context help that the installer does not have. Called once before the
// first window opens, it leaves no window of the installer with one (Qt's own
// boxes such as About Qt included); each keeps its close button.
void removeContextHelpButtons();
