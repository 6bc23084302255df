#include "values/version.h"

#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class VersionData : public QSharedData
{
public:
    int major = -1;
    int minor = -1;
    int patch = -1;
};

namespace {

// Digits of a capture that took part in the match; 0 when it did not, or
// when the number does not fit into 32 bits.
int component(const QRegularExpressionMatch &match, int group)
{
    bool ok = false;
    const int value = match.captured(group).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

Version::Version()
    : d(new VersionData)
{ }

Version::Version(int major, int minor, int patch)
    : d(new VersionData)
{
    d->major = major;
    d->minor = minor;
    d->patch = patch;
}

Version::Version(const QString &text, Parsing parsing)
    : d(new VersionData)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;

    // The middle part is optional and the last is not: "1.2" reads as 1.0.2.
    static const QRegularExpression loose(
            QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))(([a-z]{1,2})([0-9]*))?"));
    static const QRegularExpression whole(loose.pattern() + QLatin1Char('$'));

    const QRegularExpressionMatch match = (parsing == Strict ? whole : loose).match(trimmed);
    if (!match.hasMatch())
        return;
    d->major = component(match, 1);
    d->minor = component(match, 2);
    d->patch = component(match, 3);
}

Version::Version(const Version &other) = default;
Version &Version::operator=(const Version &other) = default;
Version::~Version() = default;

bool Version::isNull() const
{
    return d->major < 0 || d->minor < 0 || d->patch < 0;
}

int Version::major() const
{
    return d->major;
}

int Version::minor() const
{
    return d->minor;
}

int Version::patch() const
{
    return d->patch;
}

bool Version::isZero() const
{
    return d->major <= 0 && d->minor <= 0 && d->patch <= 0;
}

QString Version::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(d->major).arg(d->minor).arg(d->patch);
}

qint32 Version::versionCode() const
{
    // Unsigned arithmetic wraps like the 32-bit sum it stands for, without
    // the undefined behaviour of a signed overflow.
    const quint32 code = (quint32(d->major) << 24) + (quint32(d->minor) << 16) + quint32(d->patch);
    return qint32(code);
}

int Version::compare(const Version &a, const Version &b)
{
    if (a.isNull() != b.isNull())
        return a.isNull() ? -1 : 1;
    if (a.d->major != b.d->major)
        return a.d->major < b.d->major ? -1 : 1;
    if (a.d->minor != b.d->minor)
        return a.d->minor < b.d->minor ? -1 : 1;
    if (a.d->patch != b.d->patch)
        return a.d->patch < b.d->patch ? -1 : 1;
    return 0;
}

} // namespace Model
