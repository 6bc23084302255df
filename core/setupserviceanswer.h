#pragma once

#include <QByteArray>
#include <QString>

// What a good answer of the setup service brings: the installation's
// identifier (empty when the answer has none, which clears the one kept) and
// a text for the install window (empty for none).
struct SetupServiceAnswer
{
    QString uid;
    QString installInfoText;
};

// Reads the body of an answer whose status and content type were good:
// false when it is not a JSON object, which makes the answer a bad one.
// A value of the wrong type reads as empty.
bool readSetupServiceAnswer(const QByteArray &body, SetupServiceAnswer *answer);
