#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

namespace Model {

class VersionData;

// A three-part version number (major.minor.patch). The default value is null
// (all components -1); a null version sorts below every valid one.
class Version
{
public:
    // Strict: the whole text is the version. Loose: trailing text is allowed.
    enum Parsing { Strict, Loose };

    Version();
    Version(int major, int minor, int patch);
    // Parses "1.2.3" with an optional suffix such as "b1" or "rc2", which is
    // ignored. A strict parse demands that the whole text matches; a loose one
    // accepts trailing text ("1.2.3 (old)"). Text that does not parse leaves
    // the version null.
    Version(const QString &text, Parsing parsing);
    Version(const Version &other);
    Version &operator=(const Version &other);
    ~Version();

    bool isNull() const;
    int major() const;
    int minor() const;
    int patch() const;

    // No component above 0; a null version is zero.
    bool isZero() const;
    // "%1.%2.%3"; a null version gives "-1.-1.-1".
    QString toString() const;
    // (major << 24) + (minor << 16) + patch in 32-bit arithmetic, as written
    // into the uninstall entry's "Version" value.
    qint32 versionCode() const;

    // Three-way comparison: negative, zero or positive.
    static int compare(const Version &a, const Version &b);

private:
    QSharedDataPointer<VersionData> d;
};

inline bool operator==(const Version &a, const Version &b)
{
    return Version::compare(a, b) == 0;
}
inline bool operator!=(const Version &a, const Version &b)
{
    return Version::compare(a, b) != 0;
}
inline bool operator<(const Version &a, const Version &b)
{
    return Version::compare(a, b) < 0;
}
inline bool operator<=(const Version &a, const Version &b)
{
    return Version::compare(a, b) <= 0;
}
inline bool operator>(const Version &a, const Version &b)
{
    return Version::compare(a, b) > 0;
}
inline bool operator>=(const Version &a, const Version &b)
{
    return Version::compare(a, b) >= 0;
}

} // namespace Model

Q_DECLARE_METATYPE(Model::Version)
