#pragma once

class SingleApplication;

// Gives a running installer time to finish closing (an elevated restart
// starts while the old process is still on its way out): up to `checks`
// looks, `intervalMs` apart. Returns true when this process holds the key
// and may go on, false when the other instance stayed.
bool waitForOtherInstance(SingleApplication &app, int checks = 5, int intervalMs = 2000);
