#include "files/filetree.h"
#include "tests/support/filecontent.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What is at the place a file is saved to before the save.
enum class Place { Nothing, File, LinkToFile, LinkToFolder, Folder };

} // namespace

Q_DECLARE_METATYPE(Place)

// File work beneath a folder that a program of the user may change while it
// runs: a link there is replaced or refused as a link, never followed.
class tst_FileTree : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void saveTakesThePlace_data();
    void saveTakesThePlace();
    void failedSaveKeepsWhatWasThere();
    void makeFoldersNeverThroughLink();
    void removeFileDeletesLinkAsLink();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_outside;
};

void tst_FileTree::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("root"));
    m_outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/links")));
    QVERIFY(QDir().mkpath(m_outside));
    QVERIFY(writeFileContent(m_outside + QStringLiteral("/system.dll"), "system"));
}

void tst_FileTree::saveTakesThePlace_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("saved");
    QTest::newRow("nothing") << Place::Nothing << true;
    QTest::newRow("an older file") << Place::File << true;
    QTest::newRow("a link to a file outside") << Place::LinkToFile << true;
    QTest::newRow("a link to a folder outside") << Place::LinkToFolder << true;
    // As a file opened by its path would fail.
    QTest::newRow("a folder") << Place::Folder << false;
}

void tst_FileTree::saveTakesThePlace()
{
    QFETCH(Place, place);
    QFETCH(bool, saved);
    const QString path = m_root + QStringLiteral("/links/Quarv.lnk");
    switch (place) {
    case Place::Nothing:
        break;
    case Place::File:
        QVERIFY(writeFileContent(path, "older"));
        break;
    case Place::LinkToFile:
        QVERIFY(QFile::link(m_outside + QStringLiteral("/system.dll"), path));
        break;
    case Place::LinkToFolder:
        QVERIFY(QFile::link(m_outside, path));
        break;
    case Place::Folder:
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        break;
    }

    QCOMPARE(saveFileBeneath(
                     m_root, QStringLiteral("links/Quarv.lnk"),
                     [](QIODevice &file) { return file.write("link") == 4; }, 0600),
             saved);
    if (saved) {
        const QFileInfo info(path);
        QVERIFY(info.isFile() && !info.isSymLink());
        QCOMPARE(fileContent(path), QByteArray("link"));
        // Saved with 0600: neither the group nor others may read it.
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    } else {
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    }
    QCOMPARE(QDir(m_root + QStringLiteral("/links")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("Quarv.lnk") });
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("system.dll") });
    QCOMPARE(fileContent(m_outside + QStringLiteral("/system.dll")), QByteArray("system"));
}

// A save that fails on the way (a full disk, say) leaves the older file, and
// neither it nor a link left under the passing name by anyone is followed.
void tst_FileTree::failedSaveKeepsWhatWasThere()
{
    const QString path = m_root + QStringLiteral("/installer.exe");
    QVERIFY(writeFileContent(path, "older"));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/system.dll"), path + QStringLiteral(".saving")));
    QVERIFY(!saveFileBeneath(
            m_root, QStringLiteral("installer.exe"),
            [](QIODevice &file) {
                file.write("half");
                return false;
            },
            0755));
    QCOMPARE(fileContent(path), QByteArray("older"));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".saving")));
    QVERIFY(!QFileInfo(path + QStringLiteral(".saving")).isSymLink());
    QCOMPARE(fileContent(m_outside + QStringLiteral("/system.dll")), QByteArray("system"));

    // A root that is itself a link is refused.
    const QString linkedRoot = m_dir->filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(m_outside, linkedRoot));
    QVERIFY(!writeFileBeneath(linkedRoot, QStringLiteral("system.dll"), "attacker"));
    QCOMPARE(fileContent(m_outside + QStringLiteral("/system.dll")), QByteArray("system"));
}

void tst_FileTree::makeFoldersNeverThroughLink()
{
    QVERIFY(makeFolders(m_root + QStringLiteral("/Start Menu/Programs/Quarv")));
    QVERIFY(QFileInfo(m_root + QStringLiteral("/Start Menu/Programs/Quarv")).isDir());
    // There already.
    QVERIFY(makeFolders(m_root + QStringLiteral("/Start Menu/Programs/Quarv")));

    QVERIFY(QFile::link(m_outside, m_root + QStringLiteral("/linked")));
    QVERIFY(!makeFolders(m_root + QStringLiteral("/linked")));
    QVERIFY(!makeFolders(m_root + QStringLiteral("/linked/Quarv/Tools")));
    QVERIFY(writeFileContent(m_root + QStringLiteral("/file"), "file"));
    QVERIFY(!makeFolders(m_root + QStringLiteral("/file")));
    QVERIFY(!makeFolders(m_root + QStringLiteral("/file/Quarv")));
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("system.dll") });
}

void tst_FileTree::removeFileDeletesLinkAsLink()
{
    const QString links = m_root + QStringLiteral("/links");
    QVERIFY(writeFileContent(links + QStringLiteral("/Quarv.lnk"), "link"));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/system.dll"), links + QStringLiteral("/file.lnk")));
    QVERIFY(QFile::link(m_outside, links + QStringLiteral("/folder.lnk")));
    QVERIFY(QDir().mkpath(links + QStringLiteral("/user.lnk")));
    QVERIFY(QFile::link(links, m_root + QStringLiteral("/linked")));

    QVERIFY(removeFile(links + QStringLiteral("/Quarv.lnk")));
    QVERIFY(removeFile(links + QStringLiteral("/file.lnk")));
    QVERIFY(removeFile(links + QStringLiteral("/folder.lnk")));
    QVERIFY(!removeFile(links + QStringLiteral("/user.lnk")));
    // Nothing there is nothing left.
    QVERIFY(removeFile(links + QStringLiteral("/missing.lnk")));
    QVERIFY(!removeFile(m_root + QStringLiteral("/linked/user.lnk")));
    QCOMPARE(QDir(links).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("user.lnk") });
    QCOMPARE(fileContent(m_outside + QStringLiteral("/system.dll")), QByteArray("system"));
}

QTEST_GUILESS_MAIN(tst_FileTree)
#include "tst_filetree.moc"
