#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Makes a file immutable (chattr +i) for as long as it lives: it can be
// neither renamed, removed nor written, even by root. On file systems that
// keep no such flag, isSet() is false and the test should skip.
class ImmutableFile
{
public:
    explicit ImmutableFile(const QString &path)
        : m_path(path)
        , m_set(chattr(QStringLiteral("+i")))
    { }
    ~ImmutableFile()
    {
        if (m_set)
            chattr(QStringLiteral("-i"));
    }
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;

    bool isSet() const { return m_set; }
    // The file was moved (with its folder) to path.
    void movedTo(const QString &path) { m_path = path; }

private:
    bool chattr(const QString &flag) const
    {
        return QProcess::execute(QStringLiteral("chattr"), { flag, m_path }) == 0;
    }

    QString m_path;
    const bool m_set;
};
