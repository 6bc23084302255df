#pragma once

#include <QProcess>
#include <QString>

// Makes a file that nobody, root included, can change, rename over or
// delete (chattr +i) while the object lives: how a test makes a write or a
// removal fail, since file permissions do not stop root. A file system
// without the attribute makes isSet() false.
class ImmutableFile
{
public:
    explicit ImmutableFile(const QString &path)
        : m_path(path)
        , m_set(QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path }) == 0)
    { }
    ~ImmutableFile()
    {
        if (m_set)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
    }
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;

    bool isSet() const { return m_set; }

private:
    QString m_path;
    bool m_set;
};
