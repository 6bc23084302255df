#pragma once

#include <QSharedDataPointer>
#include <QString>

namespace Model {

class InstalledSoftwareData;

// One program that Windows lists as installed, filled from the values of its
// uninstall registry key ("DisplayName", "DisplayVersion", "Comments",
// "UninstallString").
class InstalledSoftware
{
public:
    InstalledSoftware();
    InstalledSoftware(const QString &name, const QString &version, const QString &comments,
                      const QString &uninstallString);
    InstalledSoftware(const InstalledSoftware &other);
    InstalledSoftware &operator=(const InstalledSoftware &other);
    ~InstalledSoftware();

    QString name() const;
    void setName(const QString &name);
    QString version() const;
    void setVersion(const QString &version);
    QString comments() const;
    void setComments(const QString &comments);
    QString uninstallString() const;
    void setUninstallString(const QString &uninstallString);

    // "name (version)", or the name alone when either is empty.
    QString displayLabel() const;
    // The command that removes the program without questions: a Windows
    // Installer uninstall string becomes "MsiExec.exe /x {code} /qn", any
    // other is used as it stands (trimmed). Empty when there is none.
    QString uninstallCommand() const;

private:
    QSharedDataPointer<InstalledSoftwareData> d;
};

// Equal when all four texts are equal (case-sensitive).
bool operator==(const InstalledSoftware &a, const InstalledSoftware &b);
bool operator!=(const InstalledSoftware &a, const InstalledSoftware &b);

} // namespace Model
