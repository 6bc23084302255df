#include "tests/support/filecontent.h"
#include "tests/support/immutablefile.h"
#include "transfer/partialdownload.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

// The partial file taking its real name.
class tst_PartialDownload : public QObject
{
    Q_OBJECT

private slots:
    void commitReplacesTheFileOfThatName();
    void failedCommitLeavesTheFileOfThatName();

private:
    // A finished, empty download into folder/name over a file already there.
    static void finishOver(PartialDownload &download, const QString &path);
};

void tst_PartialDownload::finishOver(PartialDownload &download, const QString &path)
{
    QFile user(path);
    QVERIFY(user.open(QIODevice::WriteOnly));
    QCOMPARE(user.write("the user's file"), qint64(15));
    user.close();
    QVERIFY(download.open());
    QVERIFY(download.finish());
}

void tst_PartialDownload::commitReplacesTheFileOfThatName()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    PartialDownload download(path, QStringLiteral("https://localhost/new.exe"), {});
    finishOver(download, path);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(download.commit(), qPrintable(download.errorString()));
    QCOMPARE(fileContent(path), QByteArray());
    QVERIFY(!QFile::exists(download.partialPath()));
}

// The new file cannot take the name (here: it may not be renamed); the file
// the user had under that name is still there, unchanged.
void tst_PartialDownload::failedCommitLeavesTheFileOfThatName()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    PartialDownload download(path, QStringLiteral("https://localhost/new.exe"), {});
    finishOver(download, path);
    if (QTest::currentTestFailed())
        return;
    ImmutableFile held(download.partialPath());
    if (!held.isSet())
        QSKIP("the file system keeps no immutable flag");

    QVERIFY(!download.commit());
    QVERIFY(!download.errorString().isEmpty());
    QCOMPARE(fileContent(path), QByteArray("the user's file"));
}

QTEST_GUILESS_MAIN(tst_PartialDownload)
#include "tst_partialdownload.moc"
