#pragma once

#include <QString>

namespace Model {

// Case-insensitive match of a text against a pattern with a "*" at its start,
// its end or both ("Quarv*", "*usenet", "*arv us*"); any other pattern, a
// "*" inside it included, must equal the text ignoring case.
bool wildcardMatch(const QString &text, const QString &pattern);

} // namespace Model
