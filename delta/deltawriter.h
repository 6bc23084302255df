#pragma once

#include <QString>

namespace Delta {

// What a delta holds, for the tool that wrote it.
struct WriteSummary
{
    int unchanged = 0; // files taken from the earlier version
    int patched = 0;
    int whole = 0; // new files, and changed ones whose patch is no smaller
};

// Writes the delta that makes the package newPackage (a ZIP archive) from
// an installation of basePackage: every folder, file and link of the new
// package in "delta.json", the files that changed as zstd patches (files
// of up to maxPatchedFileSize, when the patch is smaller than the file
// deflated) or whole, the others as unchanged. The delta file is written
// whole or not at all. False with the reason in English.
[[nodiscard]] bool writeDelta(const QString &basePackage, const QString &baseVersion,
                              const QString &newPackage, const QString &newVersion,
                              const QString &deltaPath, QString *reason,
                              WriteSummary *summary = nullptr, int level = 19);

} // namespace Delta
