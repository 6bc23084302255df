#pragma once

#include "platform/types.h"

#include <QString>
#include <QStringList>

// Handing texts back through the caller's UTF-16 buffers, the way the Windows
// functions do. Sizes count UTF-16 units.
namespace platform::sim {

// Copies text with its terminating zero when it fits into size units.
bool copyToBuffer(const QString &text, WCHAR *buffer, DWORD size);

// The kernel32 way of handing out a text: copied with its terminating zero
// when it fits into size units, giving its length without the zero (and
// ERROR_SUCCESS as the last error); else the size it needs with the zero.
DWORD copyOrNeededSize(const QString &text, WCHAR *buffer, DWORD size);

// Copies as much of text as fits before a terminating zero (nothing when size
// is 0) and returns the number of units copied without the zero.
DWORD copyTruncated(const QString &text, WCHAR *buffer, DWORD size);

// The units a list of zero-terminated strings with a final extra zero takes.
DWORD multiStringSize(const QStringList &texts);

// Writes texts as such a list when it fits into size units.
bool copyMultiString(const QStringList &texts, WCHAR *buffer, DWORD size);

} // namespace platform::sim
