#include "model/softwarerule.h"

#include "model/wildcardmatch.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class SoftwareRuleData : public QSharedData
{
public:
    bool isNull = true;
    QString description;
    SystemCondition condition;
    SoftwareRule::RuleKind kind = SoftwareRule::NoKind;
    QMap<QString, QString> patterns;
};

SoftwareRule::SoftwareRule()
    : d(new SoftwareRuleData)
{ }

SoftwareRule::SoftwareRule(const QJsonObject &element, RuleKind kind)
    : d(new SoftwareRuleData)
{
    d->description = QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact));
    d->condition = SystemCondition(element.value(QLatin1String("os")).toString());
    d->kind = kind;

    // Names that differ only in case overwrite one another; the keys come in
    // sorted order, so the later one wins.
    const QJsonObject patterns = element.value(QLatin1String("patterns")).toObject();
    // A value that is not a string becomes empty text and then counts as an absent pattern. With
    // both "Name" and "name" present, "name" sorts later and is kept.
    for (auto it = patterns.begin(); it != patterns.end(); ++it)
        d->patterns.insert(it.key().toLower(), it.value().toString());

    // Set even for an empty element; only default construction leaves a rule null.
    d->isNull = false;
}

SoftwareRule::SoftwareRule(const SoftwareRule &other) = default;
SoftwareRule &SoftwareRule::operator=(const SoftwareRule &other) = default;
SoftwareRule::~SoftwareRule() = default;

bool SoftwareRule::isNull() const
{
    return d->isNull;
}

QString SoftwareRule::description() const
{
    return d->description;
}

SystemCondition SoftwareRule::condition() const
{
    return d->condition;
}

SoftwareRule::RuleKind SoftwareRule::kind() const
{
    return d->kind;
}

QMap<QString, QString> SoftwareRule::patterns() const
{
    return d->patterns;
}

QString SoftwareRule::pattern(const QString &name) const
{
    return d->patterns.value(name);
}

bool SoftwareRule::appliesToSystem() const
{
    // A null condition matches no machine by itself, so its absence has to be tested first.
    return !d->isNull && (d->condition.isNull() || d->condition.matchesSystem());
}

QString SoftwareRule::problem() const
{
    // A product code names one product, whatever it is called.
    static const QRegularExpression productCode(
            QStringLiteral("\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}"));
    if (d->kind == Uninstall && pattern(QStringLiteral("name")).isEmpty()
        && !productCode.match(pattern(QStringLiteral("uninstall"))).hasMatch())
        return QStringLiteral("it has no \"name\" pattern and its \"uninstall\" pattern names "
                              "no product code, so it would match any installed program");
    return QString();
}

std::optional<InstalledSoftware> findProgramForRule(const SoftwareRule &rule,
                                                    const QList<InstalledSoftware> &programs)
{
    const QString name = rule.pattern(QStringLiteral("name"));
    const QString uninstall = rule.pattern(QStringLiteral("uninstall"));
    if (name.isEmpty() && uninstall.isEmpty())
        return std::nullopt;

    for (const InstalledSoftware &program : programs) {
        if (program.uninstallCommand().isEmpty())
            continue;
        // Every name contains the empty text, so a rule with only "uninstall" passes here and is
        // decided by the next test.
        if (!program.name().contains(name, Qt::CaseInsensitive))
            continue;
        if (!uninstall.isEmpty()
            && !program.uninstallString().contains(uninstall, Qt::CaseInsensitive))
            continue;
        return program;
    }
    return std::nullopt;
}

std::optional<WindowInfo> findWindowForRule(const SoftwareRule &rule,
                                            const QList<WindowInfo> &windows)
{
    const QString name = rule.pattern(QStringLiteral("name"));
    const QString exe = rule.pattern(QStringLiteral("exe"));
    for (const WindowInfo &window : windows) {
        // Without a "name" pattern this fits only windows with an empty title, since an empty
        // pattern must equal the whole text.
        if (wildcardMatch(window.title(), name)
            && window.programPath().contains(exe, Qt::CaseInsensitive))
            return window;
    }
    return std::nullopt;
}

} // namespace Model
