#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// A file system of a few kilobytes mounted over a folder for as long as it
// lives, for a write that must fail because the disk is full. Mounting needs
// root, as the tests run: where it cannot be mounted, isMounted() is false
// and the test fails, so that a disk-full case never passes unrun.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, int kilobytes)
        : m_folder(folder)
        , m_mounted(QDir().mkpath(folder)
                    && QProcess::execute(QStringLiteral("mount"),
                                         { QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                           QStringLiteral("-o"),
                                           QStringLiteral("size=%1k").arg(kilobytes),
                                           QStringLiteral("tmpfs"), folder })
                            == 0)
    { }
    ~SmallFileSystem()
    {
        // Lazily: a file the test still holds open does not keep it mounted.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), m_folder });
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }

private:
    const QString m_folder;
    const bool m_mounted;
};

// What a test says when the file system could not be mounted.
inline const char *const smallFileSystemNeeded
        = "mounting a small tmpfs needs root (the tests run as root)";
