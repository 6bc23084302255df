#pragma once

#include "values/version.h"

#include <QString>

// Processor architecture codes, as manifests and the setup service use them.
// The queries answer only these three; 0 stands for "any" in conditions.
enum Architecture : int { X86 = 1, X86_64 = 2, Arm64 = 3 };

// The architecture of the processor Windows runs on, asked of the system on
// every call (the installer is a 32-bit program, so never of the process).
int nativeArchitecture();

// 32 or 64: the bitness of the running Windows.
int nativeBitness();

// The architecture the installer itself is built for: x86 for the shipped
// 32-bit program.
int processArchitecture();

// Windows' major, minor and build number, or the null version when it cannot
// be read.
Model::Version systemVersion();

// "x86", "x86_64", "arm64", or "?" for any other code.
QString architectureName(int architecture);

// The extension of programs on this platform, without a dot.
QString executableSuffix();
