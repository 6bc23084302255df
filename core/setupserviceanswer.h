#pragma once

#include <QByteArray>
#include <QString>

// What a good answer of the setup service brings: the installation's
// identifier (empty when the answer has none, or one that is not well formed,
// which clears the one kept) and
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

// Whether text has the form of an installation's identifier: 1 to 256
// characters, each an ASCII letter or digit or one of "-_.:+/=~{}". Anything
// else (a line break would forge lines of the log and of the "failed"
// report) is no identifier, and none is kept.
[[nodiscard]] bool isWellFormedUid(const QString &text);
constexpr int maxUidLength = 256;
