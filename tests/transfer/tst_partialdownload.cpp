#include "tests/support/filecontent.h"
#include "tests/support/immutablefile.h"
#include "transfer/partialdownload.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The partial file taking its real name.
class tst_PartialDownload : public QObject
{
    Q_OBJECT

private slots:
    void commit_data();
    void commit();
};

// A finished, empty download over a file the user has under that name. When
// the new file cannot take the name (here: it may not be renamed), the
// user's file is still there, unchanged.
void tst_PartialDownload::commit_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("replaces the file of that name") << false << true << QByteArray();
    QTest::newRow("a failure leaves the file of that name")
            << true << false << QByteArray("the user's file");
}

void tst_PartialDownload::commit()
{
    QFETCH(bool, held);
    QFETCH(bool, committed);
    QFETCH(QByteArray, content);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    QFile user(path);
    QVERIFY(user.open(QIODevice::WriteOnly));
    QCOMPARE(user.write("the user's file"), qint64(15));
    user.close();
    PartialDownload download(path, QStringLiteral("https://localhost/new.exe"), {});
    QVERIFY(download.open());
    QVERIFY(download.finish());
    std::unique_ptr<ImmutableFile> holder;
    if (held) {
        holder = std::make_unique<ImmutableFile>(download.partialPath());
        if (!holder->isSet())
            QSKIP("the file system keeps no immutable flag");
    }

    QCOMPARE(download.commit(), committed);
    QVERIFY(committed || !download.errorString().isEmpty());
    QCOMPARE(fileContent(path), content);
    QCOMPARE(QFile::exists(path + QStringLiteral(".part")), held);
}

QTEST_GUILESS_MAIN(tst_PartialDownload)
#include "tst_partialdownload.moc"
