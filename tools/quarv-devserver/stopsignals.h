#pragma once

// Makes SIGINT and SIGTERM quit the application's event loop, so the server
// ends through its destructors, which remove its temporary files. False when
// the signals could not be caught.
bool quitOnStopSignals();
