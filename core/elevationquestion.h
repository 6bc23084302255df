#pragma once

#include <QString>

#include <functional>

// One question that the core manager asks before an installation that needs
// administrator rights: a title, a text, an OK button and a link that stands
// for the other answer. The core manager words it; the window that registers
// Ask (CoreManager::setElevationQuestion) puts it to the user.
struct ElevationQuestion
{
    // Closed: the user closed the question (close box, Escape) without
    // answering it, which never counts as consent to administrator rights.
    enum class Answer { Ok, Link, Closed };
    // Asks modally and returns the user's answer.
    using Ask = std::function<Answer(const ElevationQuestion &question)>;

    QString title;
    QString text;
    QString linkText;
};
