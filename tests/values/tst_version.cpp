#include "values/installedsoftware.h"
#include "values/installedversion.h"
#include "values/version.h"

#include <QtTest>

using Model::InstalledSoftware;
using Model::InstalledVersion;
using Model::Version;

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void compare_data();
    void compare();
    void defaultAndZero();
    void versionCode_data();
    void versionCode();
    void installedSoftwareCopyIsIndependent();
    void installedVersionsSortByVersion();
    void uninstallCommand_data();
    void uninstallCommand();
    void displayLabel();
    void installedSoftwareEquality();
};

void TestVersion::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("strict");
    // "null" when the text does not parse
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around")
            << QStringLiteral("  2.10.3\t") << true << QStringLiteral("2.10.3");
    QTest::newRow("two parts read major.0.patch")
            << QStringLiteral("1.2") << true << QStringLiteral("1.0.2");
    QTest::newRow("one part") << QStringLiteral("1") << false << QStringLiteral("null");
    QTest::newRow("leading letter") << QStringLiteral("v1.2.3") << false << QStringLiteral("null");
    QTest::newRow("empty") << QString() << false << QStringLiteral("null");
    QTest::newRow("white space only") << QStringLiteral("   ") << false << QStringLiteral("null");
    QTest::newRow("four parts strict")
            << QStringLiteral("1.2.3.4") << true << QStringLiteral("null");
    QTest::newRow("four parts loose")
            << QStringLiteral("1.2.3.4") << false << QStringLiteral("1.2.3");
    QTest::newRow("dash suffix strict")
            << QStringLiteral("1.2.3-beta") << true << QStringLiteral("null");
    QTest::newRow("dash suffix loose")
            << QStringLiteral("1.2.3-beta") << false << QStringLiteral("1.2.3");
    QTest::newRow("capital suffix strict")
            << QStringLiteral("1.2.3B") << true << QStringLiteral("null");
    QTest::newRow("capital suffix loose")
            << QStringLiteral("1.2.3B") << false << QStringLiteral("1.2.3");
    QTest::newRow("rc suffix") << QStringLiteral("1.2.3rc2") << true << QStringLiteral("1.2.3");
    QTest::newRow("letter suffix") << QStringLiteral("1.2.3b") << true << QStringLiteral("1.2.3");
    QTest::newRow("three letters strict")
            << QStringLiteral("1.2.3abc") << true << QStringLiteral("null");
    QTest::newRow("folder name loose")
            << QStringLiteral("1.2.3 (old)") << false << QStringLiteral("1.2.3");
    QTest::newRow("folder name strict")
            << QStringLiteral("1.2.3 (old)") << true << QStringLiteral("null");
    QTest::newRow("word") << QStringLiteral("old") << false << QStringLiteral("null");
    QTest::newRow("overflowing component")
            << QStringLiteral("99999999999.0.0") << true << QStringLiteral("0.0.0");
    QTest::newRow("leading zeros")
            << QStringLiteral("01.002.0003") << true << QStringLiteral("1.2.3");
}

void TestVersion::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, strict);
    QFETCH(QString, expected);

    const Version version(text, strict ? Version::Strict : Version::Loose);
    if (expected == QLatin1String("null")) {
        QVERIFY(version.isNull());
        QCOMPARE(version.toString(), QStringLiteral("-1.-1.-1"));
    } else {
        QVERIFY(!version.isNull());
        QCOMPARE(version.toString(), expected);
    }
}

void TestVersion::compare_data()
{
    QTest::addColumn<Version>("a");
    QTest::addColumn<Version>("b");
    QTest::addColumn<int>("order");

    const auto v = [](const char *text) {
        return Version(QString::fromLatin1(text), Version::Strict);
    };
    QTest::newRow("minor decides numerically") << v(" 2.10.3 ") << v("2.9.99") << 1;
    QTest::newRow("suffix ignored") << v("1.2.3rc2") << v("1.2.3") << 0;
    QTest::newRow("patch decides") << v("1.2.3") << v("1.2.4") << -1;
    QTest::newRow("major decides") << v("2.0.0") << v("1.99.99") << 1;
    QTest::newRow("null equals null") << Version() << v("garbage") << 0;
    QTest::newRow("null below 0.0.0") << Version() << Version(0, 0, 0) << -1;
    QTest::newRow("valid above null") << v("0.0.1") << Version() << 1;
}

void TestVersion::compare()
{
    QFETCH(Version, a);
    QFETCH(Version, b);
    QFETCH(int, order);

    QCOMPARE(a == b, order == 0);
    QCOMPARE(a != b, order != 0);
    QCOMPARE(a < b, order < 0);
    QCOMPARE(a <= b, order <= 0);
    QCOMPARE(a > b, order > 0);
    QCOMPARE(a >= b, order >= 0);
    // The comparison is antisymmetric.
    QCOMPARE(b<a, order> 0);
}

void TestVersion::defaultAndZero()
{
    const Version none;
    QVERIFY(none.isNull());
    QVERIFY(none.isZero());
    QCOMPARE(none.major(), -1);
    QCOMPARE(none.minor(), -1);
    QCOMPARE(none.patch(), -1);

    const Version zero(0, 0, 0);
    QVERIFY(!zero.isNull());
    QVERIFY(zero.isZero());
    QVERIFY(!Version(0, 0, 1).isZero());
    QVERIFY(Version(2, -1, 0).isNull());
}

void TestVersion::versionCode_data()
{
    QTest::addColumn<Version>("version");
    QTest::addColumn<qint32>("code");

    QTest::newRow("1.3.1") << Version(1, 3, 1) << qint32(16973825);
    QTest::newRow("0.0.0") << Version(0, 0, 0) << qint32(0);
    // Wraps like 32-bit arithmetic instead of failing: 200 << 24 is
    // 3,355,443,200, which is 2^32 too much for a qint32.
    QTest::newRow("major 200 wraps") << Version(200, 0, 0) << qint32(-939524096);
    QTest::newRow("null") << Version() << qint32(-(1 << 24) - (1 << 16) - 1);
}

void TestVersion::versionCode()
{
    QFETCH(Version, version);
    QFETCH(qint32, code);
    QCOMPARE(version.versionCode(), code);
}

// Versions cannot change in place; a program record can, and must detach.
void TestVersion::installedSoftwareCopyIsIndependent()
{
    InstalledSoftware first(QStringLiteral("Quarv"), QStringLiteral("1.0"), QString(), QString());
    InstalledSoftware second = first;
    second.setName(QStringLiteral("Other"));
    QCOMPARE(first.name(), QStringLiteral("Quarv"));
    QCOMPARE(second.name(), QStringLiteral("Other"));
    QCOMPARE(second.version(), QStringLiteral("1.0"));
}

void TestVersion::installedVersionsSortByVersion()
{
    QVERIFY(InstalledVersion().isNull());
    const InstalledVersion older(QStringLiteral("/root/1.10.0 (old)"), Version(1, 10, 0));
    const InstalledVersion newer(QStringLiteral("/root/2.0.0"), Version(2, 0, 0));
    QVERIFY(!older.isNull());
    QCOMPARE(older.path(), QStringLiteral("/root/1.10.0 (old)"));

    QList<InstalledVersion> list { newer, older };
    std::sort(list.begin(), list.end());
    QCOMPARE(list.first().version(), Version(1, 10, 0));
    QCOMPARE(list.last().path(), QStringLiteral("/root/2.0.0"));
}

void TestVersion::uninstallCommand_data()
{
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<QString>("command");

    QTest::newRow("msiexec install switch, any case")
            << QStringLiteral("msiexec.exe /I{12345678-ABCD-1234-ABCD-1234567890AB}")
            << QStringLiteral("MsiExec.exe /x {12345678-ABCD-1234-ABCD-1234567890AB} /qn");
    QTest::newRow("msiexec with options") << QStringLiteral("  MsiExec.exe /X {AB-12} /passive ")
                                          << QStringLiteral("MsiExec.exe /x {AB-12} /qn");
    QTest::newRow("own uninstaller, trimmed")
            << QStringLiteral(" \"C:\\Program Files\\Quarv\\uninst.exe\" /S ")
            << QStringLiteral("\"C:\\Program Files\\Quarv\\uninst.exe\" /S");
    QTest::newRow("msiexec without product code")
            << QStringLiteral("MsiExec.exe /x") << QStringLiteral("MsiExec.exe /x");
    QTest::newRow("white space only") << QStringLiteral(" \t ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestVersion::uninstallCommand()
{
    QFETCH(QString, uninstallString);
    QFETCH(QString, command);
    InstalledSoftware program;
    program.setUninstallString(uninstallString);
    QCOMPARE(program.uninstallCommand(), command);
}

void TestVersion::displayLabel()
{
    QCOMPARE(InstalledSoftware(QStringLiteral("Quarv"), QStringLiteral("2.1"), QString(), QString())
                     .displayLabel(),
             QStringLiteral("Quarv (2.1)"));
    QCOMPARE(InstalledSoftware(QStringLiteral("Quarv"), QString(), QString(), QString())
                     .displayLabel(),
             QStringLiteral("Quarv"));
}

void TestVersion::installedSoftwareEquality()
{
    const InstalledSoftware a(QStringLiteral("Quarv"), QStringLiteral("1"), QStringLiteral("c"),
                              QStringLiteral("u"));
    InstalledSoftware b = a;
    QVERIFY(a == b);
    b.setComments(QStringLiteral("C"));
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
