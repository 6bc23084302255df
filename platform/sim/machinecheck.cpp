#include "platform/sim/machinecheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <map>

namespace platform::sim {

namespace {

// Checks one value; empty when it is fine. place names it in the file.
using Check = std::function<QString(const QString &place, const QJsonValue &value)>;

// The value as the file writes it, for messages.
QString shown(const QJsonValue &value)
{
    if (value.isArray())
        return QStringLiteral("an array");
    if (value.isObject())
        return QStringLiteral("an object");
    // A single value cannot be a JSON document, so it is wrapped in an array and the brackets are
    // cut off again: the text abc becomes ["abc"] and then "abc", with its quotes.
    return QString::fromUtf8(
            QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

QString wrong(const QString &place, const QString &expected, const QJsonValue &value)
{
    // All three texts go in with one call, so a "%1" inside a key or value is not taken for a
    // placeholder. A result reads: elevationType must be a whole number from 0 to 3, not 7.
    return QStringLiteral("%1 must be %2, not %3").arg(place, expected, shown(value));
}

Check boolean()
{
    return [](const QString &place, const QJsonValue &value) {
        return value.isBool() ? QString() : wrong(place, QStringLiteral("true or false"), value);
    };
}

enum NullValue { NotNullable, Nullable };

Check text(bool nullable)
{
    // Captured by value, as in the other rules, because the function returned outlives this call.
    return [nullable](const QString &place, const QJsonValue &value) {
        if (value.isString() || (nullable && value.isNull()))
            return QString();
        return wrong(place, nullable ? QStringLiteral("a text or null") : QStringLiteral("a text"),
                     value);
    };
}

Check oneOf(const QStringList &texts)
{
    return [texts](const QString &place, const QJsonValue &value) {
        // A value that is no text turns into an empty string here; none of the lists in use holds
        // one, so it is refused.
        if (texts.contains(value.toString()))
            return QString();
        return wrong(place,
                     QLatin1Char('"') + texts.join(QLatin1String("\" or \"")) + QLatin1Char('"'),
                     value);
    };
}

Check wholeNumber(double minimum, double maximum)
{
    return [=](const QString &place, const QJsonValue &value) {
        // The default is no whole number, so a value of another type fails the comparison with
        // floor too. For 3.5 floor gives 3, and the value is refused.
        const double number = value.toDouble(0.5);
        if (value.isDouble() && number == std::floor(number) && number >= minimum
            && number <= maximum) {
            return QString();
        }
        return wrong(place,
                     QStringLiteral("a whole number from %1 to %2")
                             .arg(minimum, 0, 'f', 0)
                             .arg(maximum, 0, 'f', 0),
                     value);
    };
}

// An image-file machine: a number that fits its 16 bits, or a known name.
Check imageFileMachine()
{
    return [](const QString &place, const QJsonValue &value) {
        // A text is judged against the names alone, so its message lists just those; for other
        // types the message below names both forms.
        if (value.isString())
            return oneOf({ QStringLiteral("x86"), QStringLiteral("x86_64"),
                           QStringLiteral("arm64") })(place, value);
        if (wholeNumber(0, 65535)(place, value).isEmpty())
            return QString();
        return wrong(
                place,
                QStringLiteral("\"x86\", \"x86_64\", \"arm64\" or a whole number from 0 to 65535"),
                value);
    };
}

// An object of any keys whose values are texts (or null, when nullable).
Check textsObject(NullValue nullValue = NotNullable)
{
    return [=](const QString &place, const QJsonValue &value) {
        if (!value.isObject())
            return wrong(place, QStringLiteral("an object"), value);
        const QJsonObject fields = value.toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString problem
                    = text(nullValue == Nullable)(place + QLatin1Char('.') + it.key(), it.value());
            if (!problem.isEmpty())
                return problem;
        }
        return QString();
    };
}

// An object whose keys are checked as given; required ones must be there.
Check object(const std::map<QString, Check> &keys, const QStringList &required = {})
{
    return [=](const QString &place, const QJsonValue &value) {
        if (!value.isObject())
            return wrong(place, QStringLiteral("an object"), value);
        const QJsonObject fields = value.toObject();
        // Missing keys are reported before wrong values, in the order in which they were listed.
        for (const QString &key : required) {
            if (!fields.contains(key))
                return QStringLiteral("%1.%2 is missing").arg(place, key);
        }
        // Goes through the known keys, in the map's order, not through the fields, so a key
        // without a rule is passed over in silence. An optional key counts only when it is there.
        for (const auto &[key, check] : keys) {
            if (fields.contains(key)) {
                const QString problem = check(place + QLatin1Char('.') + key, fields.value(key));
                if (!problem.isEmpty())
                    return problem;
            }
        }
        return QString();
    };
}

Check arrayOf(const Check &element)
{
    return [=](const QString &place, const QJsonValue &value) {
        if (!value.isArray())
            return wrong(place, QStringLiteral("an array"), value);
        const QJsonArray elements = value.toArray();
        for (int i = 0; i < elements.size(); ++i) {
            // The index starts at 0, so a bad pid in the second window is reported at
            // windows[1].pid. An empty array has no problem.
            const QString problem
                    = element(QStringLiteral("%1[%2]").arg(place).arg(i), elements.at(i));
            if (!problem.isEmpty())
                return problem;
        }
        return QString();
    };
}

// Error codes are DWORDs.
Check errorObject()
{
    return object({ { QStringLiteral("error"), wholeNumber(0, 4294967295.0) } },
                  { QStringLiteral("error") });
}

// An element is either a volume with a name or an error that stands in its place.
Check volume()
{
    const Check entry
            = object({ { QStringLiteral("name"), text(false) },
                       { QStringLiteral("device"), text(true) },
                       { QStringLiteral("mountPaths"),
                         [](const QString &place, const QJsonValue &value) {
                             // Null is let through before arrayOf, which would refuse it.
                             return value.isNull() ? QString() : arrayOf(text(false))(place, value);
                         } } },
                     { QStringLiteral("name") });
    return [=](const QString &place, const QJsonValue &value) {
        // A value that is no object becomes an empty one here, so it falls to entry, which reports
        // that an object was expected.
        return value.toObject().contains(QStringLiteral("error")) ? errorObject()(place, value)
                                                                  : entry(place, value);
    };
}

Check volumes()
{
    return [](const QString &place, const QJsonValue &value) {
        // An object in place of the list is one error for the whole listing, such as {"error": 5};
        // anything else must be a list.
        return value.isObject() ? errorObject()(place, value) : arrayOf(volume())(place, value);
    };
}

const std::map<QString, Check> &machineKeys()
{
    static const std::map<QString, Check> keys {
        { QStringLiteral("version"), text(true) },
        { QStringLiteral("isWow64Process2"),
          object({ { QStringLiteral("present"), boolean() },
                   { QStringLiteral("succeeds"), boolean() },
                   { QStringLiteral("nativeMachine"), imageFileMachine() },
                   { QStringLiteral("processMachine"), imageFileMachine() } }) },
        { QStringLiteral("isWow64Process"),
          object({ { QStringLiteral("present"), boolean() },
                   { QStringLiteral("succeeds"), boolean() },
                   { QStringLiteral("wow64"), boolean() } }) },
        { QStringLiteral("regDeleteKeyExW"), object({ { QStringLiteral("present"), boolean() } }) },
        { QStringLiteral("volumeFlush"), boolean() },
        { QStringLiteral("fileViews"), boolean() },
        { QStringLiteral("elevationType"), wholeNumber(0, 3) },
        { QStringLiteral("elevationPrompt"),
          oneOf({ QStringLiteral("accept"), QStringLiteral("refuse") }) },
        { QStringLiteral("environment"), textsObject(Nullable) },
        { QStringLiteral("startMenuPrograms"), text(true) },
        { QStringLiteral("localAppData"), text(true) },
        { QStringLiteral("profile"), text(true) },
        { QStringLiteral("desktop"), text(true) },
        { QStringLiteral("downloads"), text(true) },
        { QStringLiteral("volumes"), volumes() },
        { QStringLiteral("processes"),
          arrayOf(object({ { QStringLiteral("pid"), wholeNumber(0, 4294967295.0) },
                           { QStringLiteral("canOpen"), boolean() },
                           { QStringLiteral("moduleFileName"), text(false) },
                           { QStringLiteral("imageFileName"), text(false) } },
                         { QStringLiteral("pid") })) },
        { QStringLiteral("msiProducts"),
          arrayOf(object({ { QStringLiteral("productCode"), text(false) },
                           { QStringLiteral("state"),
                             oneOf({ QStringLiteral("installed"), QStringLiteral("advertised"),
                                     QStringLiteral("otherUser") }) },
                           { QStringLiteral("properties"), textsObject() } },
                         { QStringLiteral("productCode") })) },
        { QStringLiteral("windows"),
          arrayOf(object({ { QStringLiteral("handle"), wholeNumber(1, 9007199254740992.0) },
                           { QStringLiteral("title"), text(false) },
                           { QStringLiteral("pid"), wholeNumber(0, 4294967294.0) } },
                         { QStringLiteral("handle") })) },
    };
    return keys;
}

} // namespace

QString machineValueProblem(const QString &key, const QJsonValue &value)
{
    const auto found = machineKeys().find(key);
    // A key that the file leaves out arrives as undefined and is fine, and so is a key without a
    // rule.
    if (value.isUndefined() || found == machineKeys().end())
        return QString();
    // The key is also the start of the place, so messages begin with it.
    return found->second(key, value);
}

} // namespace platform::sim
