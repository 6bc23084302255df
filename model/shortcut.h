#pragma once

#include "model/systemcondition.h"

#include <QJsonObject>
#include <QSharedDataPointer>
#include <QString>

namespace Model {

class Instructions;
class ShortcutData;

// A shell link that installing creates (an element of the manifest's
// "shortcuts"). Folder, target and icon are resolved against the manifest
// when read. Null when the name, the folder or the target is empty, or when
// it has a problem.
class Shortcut
{
public:
    Shortcut();
    Shortcut(const Instructions &instructions, const QJsonObject &element);
    Shortcut(const Shortcut &other);
    Shortcut &operator=(const Shortcut &other);
    ~Shortcut();

    bool isNull() const;
    // Why the shortcut is refused though named: its name leaves its folder,
    // or its icon lies outside the version folder or on another machine;
    // empty when neither.
    QString problem() const;
    SystemCondition condition() const;
    QJsonObject json() const;
    QString name() const;
    QString nameSuffix() const;
    void setNameSuffix(const QString &suffix);
    QString folder() const;
    QString target() const;
    QString icon() const;

    // name + nameSuffix: the link's file name without ".lnk".
    QString displayName() const;
    // folder + "/" + displayName.
    QString linkPath() const;
    // Without a condition the shortcut applies on every machine.
    bool appliesToSystem() const;
    // The element as read, with "name" set to the display name.
    QJsonObject toJson() const;

private:
    QSharedDataPointer<ShortcutData> d;
};

} // namespace Model
