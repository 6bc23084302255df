#include "model/shortcut.h"

#include "model/entrypaths.h"
#include "model/instructions.h"

#include <QJsonValue>
#include <QSharedData>

namespace Model {

class ShortcutData : public QSharedData
{
public:
    SystemCondition condition;
    QJsonObject json;
    QString name;
    QString nameSuffix;
    QString folder;
    QString target;
    QString icon;
    QString problem;
};

Shortcut::Shortcut()
    : d(new ShortcutData)
{ }

Shortcut::Shortcut(const Instructions &instructions, const QJsonObject &element)
    : d(new ShortcutData)
{
    const auto text = [&element](const char *key) {
        return element.value(QLatin1String(key)).toString();
    };
    d->json = element;
    d->condition = SystemCondition(text("os"));
    d->name = text("name");
    d->folder = instructions.resolvePlaceholders(text("folder"));
    d->target = instructions.resolvePlaceholders(text("target"));
    d->icon = instructions.resolvePlaceholders(text("icon"));
    d->problem = nameLeavesFolderProblem(d->name);
    if (d->problem.isEmpty())
        d->problem = iconPathProblem(d->icon, instructions.appPath());
}

Shortcut::Shortcut(const Shortcut &other) = default;
Shortcut &Shortcut::operator=(const Shortcut &other) = default;
Shortcut::~Shortcut() = default;

bool Shortcut::isNull() const
{
    return d->name.isEmpty() || d->folder.isEmpty() || d->target.isEmpty()
            || !d->problem.isEmpty();
}

QString Shortcut::problem() const
{
    return d->problem;
}

SystemCondition Shortcut::condition() const
{
    return d->condition;
}

QJsonObject Shortcut::json() const
{
    return d->json;
}

QString Shortcut::name() const
{
    return d->name;
}

QString Shortcut::nameSuffix() const
{
    return d->nameSuffix;
}

void Shortcut::setNameSuffix(const QString &suffix)
{
    d->nameSuffix = suffix;
}

QString Shortcut::folder() const
{
    return d->folder;
}

QString Shortcut::target() const
{
    return d->target;
}

QString Shortcut::icon() const
{
    return d->icon;
}

QString Shortcut::displayName() const
{
    return d->name + d->nameSuffix;
}

QString Shortcut::linkPath() const
{
    return d->folder + QLatin1Char('/') + displayName();
}

bool Shortcut::appliesToSystem() const
{
    return d->condition.isNull() || d->condition.matchesSystem();
}

QJsonObject Shortcut::toJson() const
{
    // Paths keep their placeholders, as the element is copied unresolved. Name "App" with suffix "
    // 2" is written as "App 2"; a shortcut read back from that starts with an empty suffix.
    QJsonObject json = d->json;
    json.insert(QStringLiteral("name"), displayName());
    return json;
}

} // namespace Model
