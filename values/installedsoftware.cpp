#include "values/installedsoftware.h"

#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class InstalledSoftwareData : public QSharedData
{
public:
    QString name;
    QString version;
    QString comments;
    QString uninstallString;
};

InstalledSoftware::InstalledSoftware()
    : d(new InstalledSoftwareData)
{ }

InstalledSoftware::InstalledSoftware(const QString &name, const QString &version,
                                     const QString &comments, const QString &uninstallString)
    : d(new InstalledSoftwareData)
{
    d->name = name;
    d->version = version;
    d->comments = comments;
    d->uninstallString = uninstallString;
}

InstalledSoftware::InstalledSoftware(const InstalledSoftware &other) = default;
InstalledSoftware &InstalledSoftware::operator=(const InstalledSoftware &other) = default;
InstalledSoftware::~InstalledSoftware() = default;

QString InstalledSoftware::name() const
{
    return d->name;
}

void InstalledSoftware::setName(const QString &name)
{
    d->name = name;
}

QString InstalledSoftware::version() const
{
    return d->version;
}

void InstalledSoftware::setVersion(const QString &version)
{
    d->version = version;
}

QString InstalledSoftware::comments() const
{
    return d->comments;
}

void InstalledSoftware::setComments(const QString &comments)
{
    d->comments = comments;
}

QString InstalledSoftware::uninstallString() const
{
    return d->uninstallString;
}

void InstalledSoftware::setUninstallString(const QString &uninstallString)
{
    d->uninstallString = uninstallString;
}

QString InstalledSoftware::displayLabel() const
{
    if (d->name.isEmpty() || d->version.isEmpty())
        return d->name;
    return QStringLiteral("%1 (%2)").arg(d->name, d->version);
}

QString InstalledSoftware::uninstallCommand() const
{
    const QString command = d->uninstallString.trimmed();
    if (command.isEmpty())
        return QString();

    static const QRegularExpression msiexec(
            QStringLiteral("^MsiExec\\.exe.*?(\\{[0-9A-Za-z\\-]+\\})"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = msiexec.match(command);
    if (match.hasMatch())
        return QStringLiteral("MsiExec.exe /x %1 /qn").arg(match.captured(1));
    return command;
}

bool operator==(const InstalledSoftware &a, const InstalledSoftware &b)
{
    return a.name() == b.name() && a.version() == b.version() && a.comments() == b.comments()
            && a.uninstallString() == b.uninstallString();
}

bool operator!=(const InstalledSoftware &a, const InstalledSoftware &b)
{
    return !(a == b);
}

} // namespace Model
