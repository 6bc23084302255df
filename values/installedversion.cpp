#include "values/installedversion.h"

#include <QSharedData>

namespace Model {

class InstalledVersionData : public QSharedData
{
public:
    bool isNull = true;
    QString path;
    Version version;
};

InstalledVersion::InstalledVersion()
    : d(new InstalledVersionData)
{ }

InstalledVersion::InstalledVersion(const QString &path, const Version &version)
    : d(new InstalledVersionData)
{
    d->isNull = false;
    d->path = path;
    d->version = version;
}

InstalledVersion::InstalledVersion(const InstalledVersion &other) = default;
InstalledVersion &InstalledVersion::operator=(const InstalledVersion &other) = default;
InstalledVersion::~InstalledVersion() = default;

bool InstalledVersion::isNull() const
{
    return d->isNull;
}

QString InstalledVersion::path() const
{
    return d->path;
}

Version InstalledVersion::version() const
{
    return d->version;
}

bool operator<(const InstalledVersion &a, const InstalledVersion &b)
{
    return a.version() < b.version();
}

} // namespace Model
