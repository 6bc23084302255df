#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares. A fuzz target is one function,
// LLVMFuzzerTestOneInput, that libFuzzer (or replay.cpp) calls with bytes.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A promise of the reader that does not hold: named on standard error, then
// abort(), so that libFuzzer keeps the input and a replay fails.
[[noreturn]] void fuzzPromiseBroken(const char *promise, const char *file, int line);
#define FUZZ_CHECK(promise) \
    ((promise) ? void(0) : fuzzPromiseBroken(#promise, __FILE__, __LINE__))

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// The fields of an input that feeds several things, separated by lines of
// "--" (the dictionaries know the separator).
QList<QByteArray> fuzzFields(const QByteArray &input, int count);

// A folder of the process's own for a target's files, removed at exit.
QString fuzzScratchFolder();

// Removes everything in folder, keeping the folder; links are removed, never
// followed.
void fuzzEmptyFolder(const QString &folder);

// Writes data to path; aborts when it cannot, since nothing could be tested.
void fuzzWriteFile(const QString &path, const QByteArray &data);

// Qt's warnings about bad input are expected by the thousand: dropped.
void fuzzQuietQt();
