// quarv-publish's deltas and quarv-manifest's check of them: a release
// published with --delta-from carries a delta that the checker applies to
// the earlier package and finds whole; what would make every installer
// fall back to the full package is an error of the check.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library that 1.1.0 changes in one place.
QByteArray library(const QByteArray &mark)
{
    QByteArray data;
    for (int i = 0; i < 30000; ++i)
        data += QByteArray::number(i * 40503 % 65521) + ',';
    return data.replace(1000, mark.size(), mark);
}

enum class Mistake { None, DeltaMissing, DeltaChanged, AnotherEarlierPackage, TooLarge };

} // namespace

Q_DECLARE_METATYPE(Mistake)

class TestPublishedDeltas : public QObject
{
    Q_OBJECT

private slots:
    void checked_data();
    void checked();
};

void TestPublishedDeltas::checked_data()
{
    QTest::addColumn<Mistake>("mistake");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("whole") << Mistake::None << QStringLiteral("0.5") << 0 << QString();
    QTest::newRow("delta missing") << Mistake::DeltaMissing << QStringLiteral("0.5") << 1
                                   << QStringLiteral("is not there beside its package");
    QTest::newRow("delta changed") << Mistake::DeltaChanged << QStringLiteral("0.5") << 1
                                   << QStringLiteral("does not have the listed digest");
    QTest::newRow("another earlier package")
            << Mistake::AnotherEarlierPackage << QStringLiteral("0.5") << 1
            << QStringLiteral("does not apply to");
    // The package is the better download: no delta is offered.
    QTest::newRow("larger than the ratio allows")
            << Mistake::TooLarge << QStringLiteral("0.0001") << 0 << QString();
}

void TestPublishedDeltas::checked()
{
    QFETCH(Mistake, mistake);
    QFETCH(QString, ratio);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString manifest = scratch.filePath(QStringLiteral("out/package.json"));
    const QString publish = QStringLiteral(QUARV_PUBLISH_BINARY);
    const QStringList common { QStringLiteral("--manifest"), manifest, QStringLiteral("--base-url"),
                               QStringLiteral("https://dl.example.com/setup") };
    QVERIFY(writeAll(scratch.filePath(QStringLiteral("a/Quarv.exe")), "1.0.0"));
    QVERIFY(writeAll(scratch.filePath(QStringLiteral("a/lib.dll")), library("one")));
    QVERIFY(writeAll(scratch.filePath(QStringLiteral("b/Quarv.exe")), "1.1.0"));
    QVERIFY(writeAll(scratch.filePath(QStringLiteral("b/lib.dll")), library("two")));
    QCOMPARE(run(publish,
                 QStringList { QStringLiteral("init"), scratch.filePath(QStringLiteral("a")),
                               QStringLiteral("--version"), QStringLiteral("1.0.0") }
                         + common)
                     .exitCode,
             0);
    const Run published = run(
            publish,
            QStringList { QStringLiteral("package"), scratch.filePath(QStringLiteral("b")),
                          QStringLiteral("--version"), QStringLiteral("1.1.0"),
                          QStringLiteral("--delta-from"), scratch.filePath(QStringLiteral("out")),
                          QStringLiteral("--max-delta-ratio"), ratio }
                    + common);
    QVERIFY2(published.exitCode == 0, qPrintable(published.errors));

    const QString delta = scratch.filePath(QStringLiteral("out/quarv-1.1.0-x86-from-1.0.0.zip"));
    const QJsonArray deltas = QJsonDocument::fromJson(readAll(manifest))
                                      .object()
                                      .value(QStringLiteral("product_files"))
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(QStringLiteral("deltas"))
                                      .toArray();
    if (mistake == Mistake::TooLarge) {
        QVERIFY(deltas.isEmpty());
        QVERIFY(!QFileInfo::exists(delta));
        QVERIFY(published.output.contains("left out the delta from 1.0.0"));
    } else {
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas.at(0).toObject().value(QStringLiteral("from")).toString(),
                 QStringLiteral("1.0.0"));
        QCOMPARE(deltas.at(0).toObject().value(QStringLiteral("url")).toString(),
                 QStringLiteral("https://dl.example.com/setup/quarv-1.1.0-x86-from-1.0.0.zip"));
        // One patched library is far smaller than the package.
        QVERIFY(QFileInfo(delta).size() * 10
                < QFileInfo(scratch.filePath(QStringLiteral("out/quarv-1.1.0-x86.zip"))).size());
    }
    switch (mistake) {
    case Mistake::None:
    case Mistake::TooLarge:
        break;
    case Mistake::DeltaMissing:
        QVERIFY(QFile::remove(delta));
        break;
    case Mistake::DeltaChanged: {
        QByteArray data = readAll(delta);
        data[data.size() / 2] = char(data.at(data.size() / 2) ^ 1);
        QVERIFY(writeAll(delta, data));
        break;
    }
    case Mistake::AnotherEarlierPackage:
        QVERIFY(writeAll(scratch.filePath(QStringLiteral("a/lib.dll")), library("six")));
        QCOMPARE(run(publish,
                     QStringList { QStringLiteral("init"), scratch.filePath(QStringLiteral("a")),
                                   QStringLiteral("--version"), QStringLiteral("1.0.0"),
                                   QStringLiteral("--output"),
                                   scratch.filePath(QStringLiteral("other")) }
                             + QStringList { QStringLiteral("--manifest"),
                                             scratch.filePath(QStringLiteral("other/package.json")),
                                             QStringLiteral("--base-url"),
                                             QStringLiteral("https://x.example.com") })
                         .exitCode,
                 0);
        break;
    }
    QStringList arguments { QStringLiteral("check"), manifest, QStringLiteral("--machine"),
                            scratch.filePath(QStringLiteral("machine")) };
    if (mistake == Mistake::AnotherEarlierPackage)
        arguments += { QStringLiteral("--releases"), scratch.filePath(QStringLiteral("other")) };
    const Run checked = run(QStringLiteral(QUARV_MANIFEST_BINARY), arguments);
    QVERIFY2(checked.exitCode == exitCode, qPrintable(checked.errors));
    QVERIFY2(checked.errors.contains(error), qPrintable(checked.errors));
    const QJsonArray applied = QJsonDocument::fromJson(checked.output)
                                       .object()
                                       .value(QStringLiteral("deltasApplied"))
                                       .toArray();
    QCOMPARE(applied.size(),
             mistake == Mistake::None || mistake == Mistake::AnotherEarlierPackage ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestPublishedDeltas)
#include "tst_publisheddeltas.moc"
