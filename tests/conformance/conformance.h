#pragma once

// The conformance suite of platform/: the same cases run against the
// simulated machine and against Windows (under Wine when cross-built), so the
// simulation answers as Windows does. Plain C++ and doctest, no Qt.

#include "platform/types.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string>

namespace conformance {

// Whether this build talks to the simulated machine. Cases that only one side
// can set up are skipped on the other with doctest::skip.
bool onSimulation();

// Whether Windows is Wine here (ntdll exports wine_get_version). Only cases
// where Wine departs from Windows' documented behaviour ask.
bool underWine();

// A small program that the cases start, beside the suite: "conformance_helper"
// (both sides) or "conformance_window" (Windows only).
std::filesystem::path helperProgram(const char *name = "conformance_helper");

// An empty folder of the suite's own below the temporary folder.
std::filesystem::path freshFolder(const std::string &name);

// The error code of the last failed call (platform::GetLastError).
platform::DWORD lastError();

} // namespace conformance
