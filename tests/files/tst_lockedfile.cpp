#include "files/lockedfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class tst_LockedFile : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatWasOpened();
    void readsOnly();
};

// Another file put in its place while it is open (Windows refuses that; a
// Linux program may do it) changes nothing that is read through it.
void tst_LockedFile::readsWhatWasOpened()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    const QString other = dir.filePath(QStringLiteral("other.zip"));
    QVERIFY(writeFile(path, "checked"));
    QVERIFY(writeFile(other, "attacker's"));
    LockedFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), QByteArray("checked"));

    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    QCOMPARE(file.size(), qint64(7));
    QVERIFY(file.seek(2));
    QCOMPARE(file.read(3), QByteArray("eck"));
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), QByteArray("checked"));
}

void tst_LockedFile::readsOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(writeFile(path, "checked"));
    QVERIFY(!LockedFile(path).open(QIODevice::ReadWrite));
    LockedFile missing(dir.filePath(QStringLiteral("missing.zip")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QVERIFY2(missing.errorString().contains(QLatin1String("error 2")),
             qPrintable(missing.errorString()));
}

QTEST_GUILESS_MAIN(tst_LockedFile)
#include "tst_lockedfile.moc"
