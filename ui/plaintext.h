#pragma once

#include <QString>

// A rich text of the windows as plain text: its markup dropped, its entities
// read and its line breaks kept, as LF (what a screen reader is given).
[[nodiscard]] QString plainText(const QString &richText);

// The same with its line breaks as CR LF, as Windows writes text (for the
// clipboard and a mail).
[[nodiscard]] QString windowsText(const QString &richText);
