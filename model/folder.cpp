#include "model/folder.h"

#include "model/entrypaths.h"
#include "model/instructions.h"

#include <QJsonValue>
#include <QSharedData>

namespace Model {

class FolderData : public QSharedData
{
public:
    QJsonObject json;
    QString name;
    bool removeOnUninstall = false;
    QString parentFolder;
};

Folder::Folder()
    : d(new FolderData)
{ }

Folder::Folder(const Instructions &instructions, const QJsonObject &element)
    : d(new FolderData)
{
    d->json = element;
    d->name = element.value(QLatin1String("name")).toString();
    // A placeholder that cannot be resolved makes this text empty, and with it the folder null.
    d->parentFolder
            = instructions.resolvePlaceholders(element.value(QLatin1String("folder")).toString());
    // Only a JSON boolean counts; the text "true" does not.
    d->removeOnUninstall = element.value(QLatin1String("uninstall_remove")).toBool(false);
}

Folder::Folder(const Folder &other) = default;
Folder &Folder::operator=(const Folder &other) = default;
Folder::~Folder() = default;

bool Folder::isNull() const
{
    return d->name.isEmpty() || d->parentFolder.isEmpty() || !problem().isEmpty();
}

QString Folder::problem() const
{
    return nameLeavesFolderProblem(d->name);
}

QJsonObject Folder::json() const
{
    return d->json;
}

QString Folder::name() const
{
    return d->name;
}

bool Folder::removeOnUninstall() const
{
    return d->removeOnUninstall;
}

QString Folder::parentFolder() const
{
    return d->parentFolder;
}

QString Folder::path() const
{
    return d->parentFolder + QLatin1Char('/') + d->name;
}

} // namespace Model
