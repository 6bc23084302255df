#include "settings/settings.h"

#include <QtTest>

// The settings of a build with manifest keys, as users get it (no
// development overrides) and as a development build with keys has it: the
// environment either counts for nothing, or names other keys, but never
// turns the signature check off with an empty value.
class TestBuildSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void manifestKeys_data();
    void manifestKeys();
    void serversOfTheBuild();
};

namespace {
const QString builtInKey = QStringLiteral(QUARV_TEST_BUILT_IN_KEY);
const QByteArray otherKey = "RWRBNPslwwUiypiaaMj+7qSEF+ushniK05/4TXJOEWGDXMynqMdXY6sm";
constexpr bool overridesCount = QUARV_TEST_OVERRIDES_COUNT;
} // namespace

void TestBuildSettings::init()
{
    qunsetenv("QUARV_MANIFEST_PUBLIC_KEYS");
    qunsetenv("QUARV_DOWNLOAD_SERVER");
}

void TestBuildSettings::cleanup()
{
    init();
}

void TestBuildSettings::manifestKeys_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("keys");

    QTest::newRow("unset") << false << QByteArray() << builtInKey;
    QTest::newRow("empty") << true << QByteArray() << builtInKey;
    QTest::newRow("blank") << true << QByteArray(" \t\n ") << builtInKey;
    QTest::newRow("another key") << true << otherKey
                                 << (overridesCount ? QString::fromLatin1(otherKey) : builtInKey);
    // Not a key: the check stays on and finds no key to accept.
    QTest::newRow("not a key") << true << QByteArray("x")
                               << (overridesCount ? QStringLiteral("x") : builtInKey);
}

void TestBuildSettings::manifestKeys()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, keys);
    if (set)
        qputenv("QUARV_MANIFEST_PUBLIC_KEYS", value);
    QCOMPARE(Settings::manifestPublicKeys(), keys);
}

void TestBuildSettings::serversOfTheBuild()
{
    qputenv("QUARV_DOWNLOAD_SERVER", "https://elsewhere.invalid");
    QCOMPARE(Settings::manifestAddress(),
             overridesCount ? QStringLiteral("https://elsewhere.invalid/setup/package.json")
                            : QStringLiteral("https://download.build.invalid/setup/package.json"));
}

QTEST_GUILESS_MAIN(TestBuildSettings)
#include "tst_buildsettings.moc"
