#pragma once

#include <QString>

#include <functional>

// One question that the core manager asks before an installation that needs
// administrator rights: a title, a text, an OK button and a link that stands
// for the other answer. The core manager words it; the window that registers
// Ask (CoreManager::setElevationQuestion) puts it to the user.
struct ElevationQuestion
{
    // Ok also when the user closed the question without answering it.
    enum class Answer { Ok, Link };
    // Asks modally and returns the user's answer.
    using Ask = std::function<Answer(const ElevationQuestion &question)>;

    QString title;
    QString text;
    QString linkText;
};
