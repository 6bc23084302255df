#pragma once

// The run of the installer's copy in the temporary folder that finishes a
// removal (engine/removalend.h): "<copy> -finish-removal <process id>".

// Whether the command line asks for that run.
[[nodiscard]] bool isFinishRemovalRun(int argc, char **argv);

// Waits until the process whose id the command line gives has ended, then,
// unless another installer runs by then, removes what the uninstaller could
// not remove of itself. Shows nothing; returns the exit code, 0.
[[nodiscard]] int runFinishRemoval(int &argc, char **argv);
