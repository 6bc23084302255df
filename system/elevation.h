#pragma once

// Whether this process runs with full administrator rights (an elevated
// token); false for a limited token, an unsplit one, and on any failure.
bool isElevated();
