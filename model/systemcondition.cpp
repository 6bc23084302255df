#include "model/systemcondition.h"

#include "system/osversion.h"

#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class SystemConditionData : public QSharedData
{
public:
    bool isNull = true;
    bool isWindows = false;
    QString name;
    SystemCondition::ConditionOperator comparison = SystemCondition::None;
    Version version;
    int architecture = 0;
    QString text;
};

namespace {

// Any other run of these characters, such as "<>", gives None, which matchesSystem treats as no
// restriction on the version.
SystemCondition::ConditionOperator conditionOperator(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(">"))
        return SystemCondition::Greater;
    if (text == QLatin1String("<"))
        return SystemCondition::Less;
    if (text == QLatin1String("<=") || text == QLatin1String("=<"))
        return SystemCondition::LessOrEqual;
    if (text == QLatin1String("=") || text == QLatin1String("=="))
        return SystemCondition::Equal;
    if (text == QLatin1String(">=") || text == QLatin1String("=>"))
        return SystemCondition::GreaterOrEqual;
    return SystemCondition::None;
}

} // namespace

SystemCondition::SystemCondition()
    : d(new SystemConditionData)
{ }

SystemCondition::SystemCondition(const QString &text)
    : d(new SystemConditionData)
{
    d->text = text.trimmed();
    if (d->text.isEmpty())
        return;
    d->isNull = false;

    // The name is greedy, so an architecture is only recognised after a
    // character the name cannot hold: "windows64", "windows*arm64".
    static const QRegularExpression pattern(
            QStringLiteral("^([a-zA-Z\\-_.]+)(?:\\*)?(arm)?(32|64)?\\s*([<>=]+)?\\s*(.*)?"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(d->text);
    if (!match.hasMatch())
        return;

    // Only a lower-case "win" names Windows.
    if (match.captured(1).startsWith(QLatin1String("win"))) {
        d->isWindows = true;
        d->name = QStringLiteral("windows");
    }

    bool ok = false;
    int bits = match.captured(3).toInt(&ok);
    if (!ok)
        bits = 32;
    if (match.captured(2).toLower() == QLatin1String("arm"))
        d->architecture = Arm64;
    else
        d->architecture = bits == 64 ? X86_64 : X86;

    d->comparison = conditionOperator(match.captured(4));

    const QString version = match.captured(5);
    if (!version.isEmpty())
        d->version = Version(version, Version::Strict);
}

SystemCondition::SystemCondition(const SystemCondition &other) = default;
SystemCondition &SystemCondition::operator=(const SystemCondition &other) = default;
SystemCondition::~SystemCondition() = default;

bool SystemCondition::isNull() const
{
    return d->isNull;
}

bool SystemCondition::isWindows() const
{
    return d->isWindows;
}

QString SystemCondition::name() const
{
    return d->name;
}

SystemCondition::ConditionOperator SystemCondition::comparison() const
{
    return d->comparison;
}

Version SystemCondition::version() const
{
    return d->version;
}

int SystemCondition::architecture() const
{
    return d->architecture;
}

QString SystemCondition::text() const
{
    return d->text;
}

bool SystemCondition::matchesSystem(int architecture, const Version &systemVersion) const
{
    if (d->isNull || !d->isWindows)
        return false;

    const int wanted = d->architecture;
    // With Arm64 on either side the codes must be equal, so plain "windows", read as X86, fails on
    // an arm64 machine.
    if ((wanted == Arm64 || architecture == Arm64) && wanted != architecture)
        return false;
    // 32-bit programs run on 64-bit x86 Windows too.
    if (wanted != 0 && wanted != architecture && !(wanted == X86 && architecture == X86_64))
        return false;

    // A null version sorts below every valid one, so without this return "windows < x" would be
    // false on every machine with a valid version.
    if (d->version.isNull())
        return true;

    switch (d->comparison) {
    case Less:
        return systemVersion < d->version;
    case LessOrEqual:
        return systemVersion <= d->version;
    case Equal:
        return systemVersion == d->version;
    case GreaterOrEqual:
        return systemVersion >= d->version;
    // "windows 10.0.0" has no operator and lands here, so it rejects 10.0.0 itself and accepts
    // 10.0.1.
    case Greater:
        return systemVersion > d->version;
    case None:
        break;
    }
    return true;
}

bool SystemCondition::matchesSystem() const
{
    return matchesSystem(nativeArchitecture(), systemVersion());
}

} // namespace Model
