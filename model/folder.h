#pragma once

#include <QJsonObject>
#include <QSharedDataPointer>
#include <QString>

namespace Model {

class FolderData;
class Instructions;

// A folder that installing creates (an element of the manifest's "folders").
// Its parent folder is resolved against the manifest when read; the element
// itself is kept unresolved for the installed copy. Null when the name or
// the parent folder is empty, or the name leaves the parent folder.
class Folder
{
public:
    Folder();
    Folder(const Instructions &instructions, const QJsonObject &element);
    Folder(const Folder &other);
    Folder &operator=(const Folder &other);
    ~Folder();

    bool isNull() const;
    // Why the folder is refused though named: its name leaves its parent
    // folder; empty when it does not.
    QString problem() const;
    QJsonObject json() const;
    QString name() const;
    bool removeOnUninstall() const;
    QString parentFolder() const;
    // parentFolder + "/" + name.
    QString path() const;

private:
    QSharedDataPointer<FolderData> d;
};

} // namespace Model
