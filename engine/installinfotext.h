#pragma once

#include <QString>

// The text shown while installing comes from the setup service (and the
// manifest), which must not be able to style the window, make it load
// anything (an <img> with a UNC path would hand the user's credentials to
// another machine) or push its buttons off the screen. What is shown is this
// rich text: the text with every character escaped except the tags <b>,
// </b> and <br/> (also written <br> or <br />, any letter case), which load
// nothing; at most maxVisibleCharacters characters and maxLineBreaks breaks
// (further ones become spaces), cut with "...".
[[nodiscard]] QString safeInstallInfoText(const QString &text);

constexpr int maxVisibleCharacters = 600;
constexpr int maxLineBreaks = 8;
