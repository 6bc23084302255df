#pragma once

#include "values/version.h"

#include <QSharedDataPointer>
#include <QString>

namespace Model {

class InstalledVersionData;

// One version folder found under the installation root: its path and the
// version read from its name.
class InstalledVersion
{
public:
    InstalledVersion();
    InstalledVersion(const QString &path, const Version &version);
    InstalledVersion(const InstalledVersion &other);
    InstalledVersion &operator=(const InstalledVersion &other);
    ~InstalledVersion();

    bool isNull() const;
    QString path() const;
    Version version() const;

private:
    QSharedDataPointer<InstalledVersionData> d;
};

// Installed versions sort by their version.
bool operator<(const InstalledVersion &a, const InstalledVersion &b);

} // namespace Model
