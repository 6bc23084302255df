// The setup service's answer, as the installer reads its body. Promises: no
// crash; an answer is good exactly when its body is a JSON object; what it
// brings is the object's "uid" and "install_info_text" when they are texts,
// and nothing else, so the same values written back read the same.
#include "tests/fuzz/fuzzsupport.h"

#include "core/setupserviceanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzBytes(data, size);
    SetupServiceAnswer answer;
    const bool good = readSetupServiceAnswer(body, &answer);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    FUZZ_CHECK(good == document.isObject());
    if (!good)
        return 0;

    const QJsonObject written { { QStringLiteral("uid"), answer.uid },
                                { QStringLiteral("install_info_text"), answer.installInfoText } };
    SetupServiceAnswer reread;
    FUZZ_CHECK(readSetupServiceAnswer(QJsonDocument(written).toJson(), &reread));
    FUZZ_CHECK(reread.uid == answer.uid && reread.installInfoText == answer.installInfoText);
    return 0;
}
