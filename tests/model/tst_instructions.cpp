#include "model/instructions.h"
#include "tests/support/simmachine.h"

#include <QtTest>

using Model::Instructions;
using Model::RemoteFile;
using Model::Version;

namespace {

// What the simulated system calls report. On x86 the newer call is absent, so the processor has to
// be told from the older one, which says that the process does not run under WOW64.
const QByteArray x86Machine
        = R"({"isWow64Process2":{"present":false},"isWow64Process":{"wow64":false}})";
const QByteArray x86_64Machine = R"({"isWow64Process2":{"nativeMachine":"x86_64"}})";
const QByteArray arm64Machine = R"({"isWow64Process2":{"nativeMachine":"arm64"}})";

// Text that is not a JSON object gives an empty object without a message, so a typing error in a
// test document shows up as missing values.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A complete file object for the condition; its url names the condition in
// the characters a file name can hold ("windows*arm64" as "windows-arm64").
QJsonObject file(const QString &os, const QString &version = QString())
{
    const QString name = QString(os).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                             QStringLiteral("-"));
    QJsonObject object { { QStringLiteral("os"), os },
                         { QStringLiteral("url"),
                           QStringLiteral("https://dl.example/") + name + QStringLiteral(".zip") },
                         { QStringLiteral("checksums"),
                           QJsonObject { { QStringLiteral("sha512"), QString(128, QLatin1Char('a')) } } } };
    if (!version.isNull())
        object.insert(QStringLiteral("version"), version);
    return object;
}

// A manifest with names and version 1.0.0 but no files, so it can be installed only when the
// caller's key adds a product file. A key that is already there is replaced.
QJsonObject manifestWith(const char *key, const QJsonValue &value)
{
    QJsonObject document = parse(R"({"exe_base_name":"quarv","app_name":"Quarv",
                                     "app_version":"1.0.0"})");
    document.insert(QLatin1String(key), value);
    return document;
}

} // namespace

class TestInstructions : public QObject
{
    Q_OBJECT

private slots:
    void defaultIsEmpty();
    void exeName_data();
    void programNameIsNoPath_data();
    void programNameIsNoPath();
    void exeName();
    void fileVersions();
    void chosenProductSetsAppVersion();
    void fileSelection_data();
    void fileSelection();
    void rolloutSelection_data();
    void rolloutSelection();
    void keptChoices_data();
    void keptChoices();
    void firstMatchIsTakenEvenWhenUnusable();
    void remoteFile_data();
    void remoteFile();
    void packageMustBeZip_data();
    void packageMustBeZip();
    void installText_data();
    void installText();
    void validity_data();
    void validity();
    void foldersAndShortcuts();
    void entriesThatApply_data();
    void entriesThatApply();
    void installedCopyRoundTrip();
    void copyIsIndependent();
    void fileSize_data();
    void fileSize();
    void deltas_data();
    void deltas();
    void refusedEntries_data();
    void refusedEntries();
};

void TestInstructions::defaultIsEmpty()
{
    const Instructions empty;
    QVERIFY(!empty.isValidFor(RunMode::Install));
    QVERIFY(!empty.isValidFor(RunMode::Remove));
    QVERIFY(empty.productFile().isNull());
    QVERIFY(empty.appVersion().isNull());

    // Wrong types read as nothing.
    const Instructions wrong(QStringLiteral("/root"),
                             parse(R"({"exe_name":5,"app_name":["Quarv"],"app_version":1,
                                       "product_files":{"os":"windows"},"folders":"x",
                                       "install_texts":["en"]})"));
    QVERIFY(wrong.exeName().isEmpty());
    QVERIFY(wrong.appName().isEmpty());
    QVERIFY(wrong.appVersion().isNull());
    QVERIFY(wrong.productFiles().isEmpty());
    QVERIFY(wrong.folders().isEmpty());
    QVERIFY(wrong.installText().isEmpty());
    // A null version prints as three parts of -1, and appPath() still joins it to the root. The
    // path alone therefore does not show that a manifest has no version; isValidFor() does.
    QCOMPARE(wrong.appPath(), QStringLiteral("/root/-1.-1.-1"));
}

void TestInstructions::exeName_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("autoStart");

    // "exe_base_name" gets ".exe" appended and wins over "exe_name". The auto start column shows
    // that the placeholder uses the same result.
    QTest::newRow("base name wins")
            << QByteArray(R"({"exe_base_name":"Quarv","exe_name":"Other.exe"})")
            << QStringLiteral("Quarv.exe") << QStringLiteral("/root/1.0.0/Quarv.exe");
    // %APP_EXE_NAME% expands also when only "exe_name" gives the name.
    QTest::newRow("exe name alone")
            << QByteArray(R"({"exe_name":"Other.exe"})") << QStringLiteral("Other.exe")
            << QStringLiteral("/root/1.0.0/Other.exe");
    // An empty base name counts as missing; otherwise the name would be just ".exe".
    QTest::newRow("empty base name")
            << QByteArray(R"({"exe_base_name":"","exe_name":"Other.exe"})")
            << QStringLiteral("Other.exe") << QStringLiteral("/root/1.0.0/Other.exe");
}

void TestInstructions::exeName()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, exeName);
    QFETCH(QString, autoStart);

    // The rows give only the names. The version is added here because %PATH_APP% is the root plus
    // the version, "/root/1.0.0".
    QJsonObject object = parse(document);
    object.insert(QStringLiteral("app_version"), QStringLiteral("1.0.0"));
    object.insert(QStringLiteral("auto_start"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%"));
    const Instructions manifest(QStringLiteral("/root"), object);
    QCOMPARE(manifest.exeName(), exeName);
    QCOMPARE(manifest.autoStart(), autoStart);
}

void TestInstructions::programNameIsNoPath_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");

    QTest::newRow("file name") << QByteArray(R"({"exe_name":"Quarv.exe"})") << true;
    QTest::newRow("base name with a separator")
            << QByteArray(R"({"exe_base_name":"..\\..\\cmd"})") << false;
    QTest::newRow("path") << QByteArray(R"({"exe_name":"C:/Windows/x.exe"})") << false;
    QTest::newRow("parent") << QByteArray(R"({"exe_name":".."})") << false;
}

// The program is a file of the version folder: a name that is a path is no
// program name, and the manifest is not valid.
void TestInstructions::programNameIsNoPath()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);

    QJsonObject manifest = parse(document);
    manifest.insert(QStringLiteral("app_version"), QStringLiteral("1.0.0"));
    const Instructions instructions(QStringLiteral("/root"), manifest);
    QCOMPARE(instructions.isValidFor(RunMode::Remove), valid);
    const QStringList problems = instructions.problemsFor(RunMode::Remove);
    QCOMPARE(problems.size(), valid ? 0 : 1);
    if (!valid) {
        QVERIFY(instructions.exeName().isEmpty());
        QVERIFY2(problems.first().startsWith(QLatin1String("the program name")),
                 qPrintable(problems.first()));
    }
}

// The product files are all for arm64 and the machine is x86_64, so none is chosen and no product
// version takes the place of "app_version" 1.0.0.
void TestInstructions::fileVersions()
{
    const SimMachine sim({ { QStringLiteral("machine.json"), x86_64Machine } });
    QJsonObject document
            = manifestWith("installer_files",
                           QJsonArray { file(QStringLiteral("windows")),
                                        file(QStringLiteral("windows64"), QStringLiteral("0.0.0")),
                                        file(QStringLiteral("win"), QStringLiteral("1.3.1")) });
    document.insert(QStringLiteral("product_files"),
                    QJsonArray { file(QStringLiteral("windows*arm64")),
                                 file(QStringLiteral("windows*arm64"), QStringLiteral("0.0.0")),
                                 file(QStringLiteral("windows*arm64"), QStringLiteral("1.2.x")),
                                 file(QStringLiteral("windows*arm64"), QStringLiteral("2.0.0")) });
    const Instructions manifest(QStringLiteral("/root"), document);

    QStringList installerVersions;
    for (const RemoteFile &file : manifest.installerFiles())
        installerVersions.append(file.version().toString());
    // An installer file without a version gets 0.0.0; the manifest's "app_version" is not used for
    // it.
    QCOMPARE(installerVersions,
             QStringList({ QStringLiteral("0.0.0"), QStringLiteral("0.0.0"),
                           QStringLiteral("1.3.1") }));

    QStringList productVersions;
    for (const RemoteFile &file : manifest.productFiles())
        productVersions.append(file.version().toString());
    // A product file takes "app_version" when its own version is missing, 0.0.0 or unreadable like
    // "1.2.x". Only the last entry keeps its own, 2.0.0.
    QCOMPARE(productVersions,
             QStringList({ QStringLiteral("1.0.0"), QStringLiteral("1.0.0"),
                           QStringLiteral("1.0.0"), QStringLiteral("2.0.0") }));

    // Without "app_version" a product file without a version is unusable.
    document.remove(QStringLiteral("app_version"));
    const Instructions withoutVersion(QStringLiteral("/root"), document);
    // The first entry has nothing left to fall back on and becomes null, while the last one stays
    // usable through its own version.
    QVERIFY(withoutVersion.productFiles().first().isNull());
    QVERIFY(!withoutVersion.productFiles().last().isNull());
}

void TestInstructions::chosenProductSetsAppVersion()
{
    const SimMachine sim({ { QStringLiteral("machine.json"), x86_64Machine } });
    const Instructions manifest(
            QStringLiteral("/root"),
            manifestWith("product_files",
                         QJsonArray { file(QStringLiteral("windows"), QStringLiteral("2.1.0")) }));
    // The chosen product file's 2.1.0 replaces the 1.0.0 of "app_version", and the application
    // folder follows it. The install root has no version in it and stays as it was.
    QCOMPARE(manifest.appVersion(), Version(2, 1, 0));
    QCOMPARE(manifest.appPath(), QStringLiteral("/root/2.1.0"));
    QCOMPARE(manifest.installRoot(), QStringLiteral("/root"));
    QVERIFY(manifest.isValidFor(RunMode::Install));
    QVERIFY(manifest.isValidFor(RunMode::Update));
    QVERIFY(manifest.isValidFor(RunMode::Remove));
}

void TestInstructions::fileSelection_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QString>("chosen");

    // The order within a list is the point of these rows: the first condition that holds is taken,
    // not the closest one.
    const QStringList plainFirst { QStringLiteral("windows"), QStringLiteral("windows64") };
    const QStringList specificFirst { QStringLiteral("windows*arm64"), QStringLiteral("windows64"),
                                      QStringLiteral("windows") };
    const QStringList withoutOs { QString(), QStringLiteral("windows64") };

    QTest::newRow("windows first on x86_64") << x86_64Machine << plainFirst << plainFirst.at(0);
    // Neither "windows" nor "windows64" holds on arm64, so no file is chosen; such a machine needs
    // a condition that names it.
    QTest::newRow("windows first on arm64") << arm64Machine << plainFirst << QString();
    QTest::newRow("specific first on arm64")
            << arm64Machine << specificFirst << specificFirst.at(0);
    // The arm64 entry is passed over and "windows64" is taken before "windows" is looked at,
    // although that would hold too.
    QTest::newRow("specific first on x86_64")
            << x86_64Machine << specificFirst << specificFirst.at(1);
    // On x86 only the last, plain condition holds, which makes it the fallback of this order.
    QTest::newRow("specific first on x86") << x86Machine << specificFirst << specificFirst.at(2);
    // The first entry has an empty condition. It does not mean "every system": the entry is
    // skipped and the next one is taken.
    QTest::newRow("without os never chosen") << x86_64Machine << withoutOs << withoutOs.at(1);
    // Version 6.1.7601 is below 10.0.0, so the first condition fails and the second holds.
    QTest::newRow("version condition") << QByteArray(R"({"version":"6.1.7601"})")
                                       << QStringList { QStringLiteral("windows >= 10.0.0"),
                                                        QStringLiteral("windows < 10.0.0") }
                                       << QStringLiteral("windows < 10.0.0");
}

void TestInstructions::rolloutSelection_data()
{
    QTest::addColumn<QJsonValue>("rollout"); // of the new release, listed first
    QTest::addColumn<int>("rolloutNumber");
    QTest::addColumn<QString>("chosen"); // the version the machine gets
    QTest::addColumn<bool>("newIsNull");

    const QString newer = QStringLiteral("2.0.0");
    const QString current = QStringLiteral("1.0.0");
    QTest::newRow("no rollout: everybody") << QJsonValue(QJsonValue::Undefined) << 99 << newer << false;
    QTest::newRow("10%, number 0") << QJsonValue(10) << 0 << newer << false;
    QTest::newRow("10%, number 9") << QJsonValue(10) << 9 << newer << false;
    QTest::newRow("10%, number 10") << QJsonValue(10) << 10 << current << false;
    QTest::newRow("10%, number 99") << QJsonValue(10) << 99 << current << false;
    QTest::newRow("100%, number 99") << QJsonValue(100) << 99 << newer << false;
    QTest::newRow("100.0 is 100%") << QJsonValue(100.0) << 99 << newer << false;
    QTest::newRow("stopped at 0%, number 0") << QJsonValue(0) << 0 << current << false;
    // A share that cannot be read stops the release instead of giving it to
    // everybody, and the file says why.
    QTest::newRow("text") << QJsonValue(QStringLiteral("50")) << 0 << current << true;
    QTest::newRow("above 100") << QJsonValue(150) << 0 << current << true;
    QTest::newRow("negative") << QJsonValue(-5) << 0 << current << true;
    QTest::newRow("not whole") << QJsonValue(12.5) << 0 << current << true;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0 << current << true;
}

void TestInstructions::rolloutSelection()
{
    QFETCH(QJsonValue, rollout);
    QFETCH(int, rolloutNumber);
    QFETCH(QString, chosen);
    QFETCH(bool, newIsNull);

    const SimMachine sim({ { QStringLiteral("machine.json"), x86_64Machine } });
    QJsonObject staged = file(QStringLiteral("windows64"), QStringLiteral("2.0.0"));
    staged.insert(QStringLiteral("url"), QStringLiteral("https://dl.example/new.zip"));
    if (!rollout.isUndefined())
        staged.insert(QStringLiteral("rollout"), rollout);
    const QJsonArray files { staged, file(QStringLiteral("windows64"), QStringLiteral("1.0.0")) };
    QJsonObject document = manifestWith("product_files", files);
    document.insert(QStringLiteral("installer_files"), files);
    const Instructions manifest(QStringLiteral("/root"), document, rolloutNumber);

    QCOMPARE(manifest.productFile().version().toString(), chosen);
    QCOMPARE(manifest.installerFile().version().toString(), chosen);
    QCOMPARE(manifest.appVersion().toString(), chosen);
    QVERIFY(manifest.isValidFor(RunMode::Install));
    QCOMPARE(Instructions::selectFileForSystem(manifest.productFiles(), rolloutNumber)
                     .version()
                     .toString(),
             chosen);
    const RemoteFile newer = manifest.productFiles().first();
    QCOMPARE(newer.isNull(), newIsNull);
    QCOMPARE(newer.problems().join(QLatin1Char(' ')).contains(QLatin1String("\"rollout\"")),
             newIsNull);
}

void TestInstructions::keptChoices_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("beta");
    QTest::addColumn<int>("rolloutNumber"); // -1: none
    QTest::addColumn<bool>("damaged");

    // Files written before the two were kept mean the stable channel and
    // no number yet.
    QTest::newRow("old file") << QByteArray(R"({"uid":"u1"})") << false << -1 << false;
    QTest::newRow("beta, 0") << QByteArray(R"({"channel":"beta","rollout_number":0})") << true
                             << 0 << false;
    QTest::newRow("stable, 99") << QByteArray(R"({"channel":"stable","rollout_number":99})")
                                << false << 99 << false;
    QTest::newRow("other channel is stable") << QByteArray(R"({"channel":"Beta"})") << false << -1
                                             << false;
    QTest::newRow("100") << QByteArray(R"({"rollout_number":100})") << false << -1 << true;
    QTest::newRow("negative") << QByteArray(R"({"rollout_number":-1})") << false << -1 << true;
    QTest::newRow("fraction") << QByteArray(R"({"rollout_number":4.5})") << false << -1 << true;
    QTest::newRow("text") << QByteArray(R"({"rollout_number":"7"})") << false << -1 << true;
    QTest::newRow("null") << QByteArray(R"({"rollout_number":null})") << false << -1 << true;
}

void TestInstructions::keptChoices()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, beta);
    QFETCH(int, rolloutNumber);
    QFETCH(bool, damaged);

    const Model::KeptChoices kept = Model::KeptChoices::read(parse(document));
    QCOMPARE(kept.channel == Model::Channel::Beta, beta);
    QCOMPARE(kept.rolloutNumber.value_or(-1), rolloutNumber);
    QCOMPARE(kept.rolloutNumberDamaged, damaged);
}

void TestInstructions::fileSelection()
{
    QFETCH(QByteArray, machine);
    QFETCH(QStringList, conditions);
    QFETCH(QString, chosen);

    const SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QJsonArray files;
    for (const QString &condition : conditions)
        files.append(file(condition));
    QJsonObject document = manifestWith("product_files", files);
    // The same entries go into both lists, so the product and the installer must come out the
    // same.
    document.insert(QStringLiteral("installer_files"), files);
    const Instructions manifest(QStringLiteral("/root"), document);

    // The list keeps every entry, those for other systems included; the choice is made separately.
    QCOMPARE(manifest.productFiles().size(), conditions.size());
    // When nothing is chosen, the result is a null file whose condition text is empty, which is
    // what the rows expect with an empty string.
    QCOMPARE(manifest.productFile().condition().text(), chosen);
    QCOMPARE(manifest.installerFile().condition().text(), chosen);
    QCOMPARE(Instructions::selectFileForSystem(manifest.productFiles()).condition().text(), chosen);
    QCOMPARE(manifest.productFile().isNull(), chosen.isEmpty());
    // Everything else in the manifest is complete, so whether it can be installed depends on the
    // chosen file alone.
    QCOMPARE(manifest.isValidFor(RunMode::Install), !chosen.isEmpty());
}

void TestInstructions::firstMatchIsTakenEvenWhenUnusable()
{
    const SimMachine sim({ { QStringLiteral("machine.json"), x86_64Machine } });
    // This entry matches the machine first but has no checksum, and the usable "windows" entry
    // after it would match as well.
    QJsonObject withoutDigest = file(QStringLiteral("windows64"));
    withoutDigest.remove(QStringLiteral("checksums"));
    const Instructions manifest(
            QStringLiteral("/root"),
            manifestWith("product_files",
                         QJsonArray { withoutDigest, file(QStringLiteral("windows")) }));
    // The file is null yet still tells its url, which proves that the choice stayed with the first
    // match. Moving on to the next entry would hide a broken manifest.
    QVERIFY(manifest.productFile().isNull());
    QCOMPARE(manifest.productFile().url(), QStringLiteral("https://dl.example/windows64.zip"));
    QVERIFY(!manifest.isValidFor(RunMode::Install));
    // Removal needs no download, so an unusable product file does not stand in its way.
    QVERIFY(manifest.isValidFor(RunMode::Remove));
}

void TestInstructions::remoteFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("problem"); // a part of the reason; empty: usable
    QTest::addColumn<QByteArray>("sha512");

    const QByteArray full(64, '\xab');
    const QByteArray hex = full.toHex();
    const auto entry = [&](const QByteArray &url, const QByteArray &digest) {
        return R"({"os":"windows","url":")" + url + R"(","checksums":{"sha512":")" + digest
                + R"("}})";
    };
    QTest::newRow("full digest") << entry("https://x/Quarv.zip", hex) << QStringLiteral("Quarv.zip")
                                 << QString() << full;
    QTest::newRow("digits in capitals")
            << entry("https://x/a.zip", hex.toUpper()) << QStringLiteral("a.zip") << QString()
            << full;
    // The installer reads nothing but a whole digest: any other text would
    // fail every user's download check after the whole download.
    QTest::newRow("one digit short")
            << entry("https://x/a.zip", hex.left(127)) << QStringLiteral("a.zip")
            << QStringLiteral("\"checksums\"/\"sha512\" has 127 hex digits") << QByteArray();
    QTest::newRow("one digit more")
            << entry("https://x/a.zip", hex + "a") << QStringLiteral("a.zip")
            << QStringLiteral("has 129 hex digits") << QByteArray();
    QTest::newRow("a character that is no digit")
            << entry("https://x/a.zip", hex.left(60) + "g" + hex.mid(61)) << QStringLiteral("a.zip")
            << QStringLiteral("holds \"g\", which is not a hex digit") << QByteArray();
    QTest::newRow("separators")
            << entry("https://x/a.zip", hex.left(64) + ":" + hex.mid(64)) << QStringLiteral("a.zip")
            << QStringLiteral("holds \":\"") << QByteArray();
    QTest::newRow("digest not in checksums")
            << R"({"os":"windows","url":"https://x/a.zip","sha512":")" + hex + R"("})"
            << QStringLiteral("a.zip") << QStringLiteral("\"checksums\"/\"sha512\" is missing")
            << QByteArray();
    // Only HTTPS keeps the file from being swapped on the way.
    QTest::newRow("plain http") << entry("http://x/a.zip", hex) << QStringLiteral("a.zip")
                                << QStringLiteral("\"url\" \"http://x/a.zip\" is not an https://")
                                << full;
    QTest::newRow("ftp") << entry("ftp://x/a.zip", hex) << QStringLiteral("a.zip")
                         << QStringLiteral("not an https://") << full;
    QTest::newRow("no scheme") << entry("x/a.zip", hex) << QStringLiteral("a.zip")
                               << QStringLiteral("not an https://") << full;
    QTest::newRow("no host") << entry("https:///a.zip", hex) << QStringLiteral("a.zip")
                             << QStringLiteral("not an https://") << full;
    QTest::newRow("scheme in capitals") << entry("HTTPS://x/a.zip", hex) << QStringLiteral("a.zip")
                                        << QString() << full;
    QTest::newRow("percent-encoded name")
            << entry("https://x/dl/Quarv%20Setup%2B1.zip?v=2", hex)
            << QStringLiteral("Quarv Setup+1.zip") << QString() << full;
    QTest::newRow("url ending in slash") << entry("https://x/dl/", hex) << QString()
                                         << QStringLiteral("names no file") << full;
    // The name must not lead out of the download folder.
    QTest::newRow("encoded backslash") << entry("https://x/..%5C..%5Cevil.exe", hex) << QString()
                                       << QStringLiteral("names no file the installer can store")
                                       << full;
    QTest::newRow("encoded dots") << entry("https://x/dl/%2E%2E", hex) << QString()
                                  << QStringLiteral("names no file") << full;
    QTest::newRow("stream of a file") << entry("https://x/a.zip%3Ab", hex) << QString()
                                      << QStringLiteral("names no file") << full;
    // Nor name what Windows cannot store as a file.
    const auto unstorable = [&](const char *row, const char *name) {
        QTest::newRow(row) << entry(QByteArray("https://x/") + name, hex) << QString()
                           << QStringLiteral("names no file the installer can store") << full;
    };
    unstorable("device", "con.zip");
    unstorable("device without extension", "LPT1");
    unstorable("trailing dot", "Quarv.zip.");
    unstorable("trailing space", "Quarv.zip%20");
    unstorable("question mark", "Quarv%3F.zip");
    unstorable("quote", "Quarv%22.zip");
    unstorable("control character", "Quarv%01.zip");
    QTest::newRow("no os") << R"({"url":"https://x/a.zip","checksums":{"sha512":")" + hex + R"("}})"
                           << QStringLiteral("a.zip") << QStringLiteral("\"os\" is missing")
                           << full;
    QTest::newRow("no url") << R"({"os":"windows","checksums":{"sha512":")" + hex + R"("}})"
                            << QString() << QStringLiteral("\"url\" is missing") << full;
}

void TestInstructions::fileSize_data()
{
    QTest::addColumn<QByteArray>("size"); // the JSON value of "size"; empty: none
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("none") << QByteArray() << false << qint64(-1);
    QTest::newRow("bytes") << QByteArray("123456") << false << qint64(123456);
    QTest::newRow("zero") << QByteArray("0") << false << qint64(0);
    QTest::newRow("beyond 4 GiB") << QByteArray("5000000000") << false << qint64(5000000000);
    QTest::newRow("text") << QByteArray("\"123\"") << true << qint64(-1);
    QTest::newRow("negative") << QByteArray("-1") << true << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << true << qint64(-1);
    QTest::newRow("beyond 2^53") << QByteArray("1e300") << true << qint64(-1);
    QTest::newRow("null") << QByteArray("null") << true << qint64(-1);
}

void TestInstructions::fileSize()
{
    QFETCH(QByteArray, size);
    QFETCH(bool, isNull);
    QFETCH(qint64, bytes);

    QByteArray json = R"({"os":"windows","url":"https://x/a.zip","checksums":{"sha512":")"
            + QByteArray(128, 'a') + R"("})";
    if (!size.isEmpty())
        json += R"(,"size":)" + size;
    const RemoteFile file(parse(json + '}'), Version(1, 0, 0));
    QCOMPARE(file.isNull(), isNull);
    QCOMPARE(file.size(), bytes);
}

void TestInstructions::deltas_data()
{
    QTest::addColumn<QByteArray>("delta"); // one element of "deltas"
    QTest::addColumn<QString>("problem"); // empty: usable

    const QByteArray digest = R"("checksums":{"sha512":")" + QByteArray(128, 'b') + R"("})";
    QTest::newRow("usable") << R"({"from":"1.0.0","url":"https://x/d.zip","size":10,)" + digest
                    + '}' << QString();
    QTest::newRow("no from") << R"({"url":"https://x/d.zip",)" + digest + '}'
                             << QStringLiteral("\"deltas\"[0]: \"from\" is missing or no version");
    QTest::newRow("from no version") << R"({"from":"1.0.0-beta","url":"https://x/d.zip",)" + digest + '}'
                                     << QStringLiteral("\"from\" is missing or no version");
    QTest::newRow("plain http") << R"({"from":"1.0.0","url":"http://x/d.zip",)" + digest + '}'
                                << QStringLiteral("is not an https:// address");
    QTest::newRow("no ZIP") << R"({"from":"1.0.0","url":"https://x/d.tar",)" + digest + '}'
                            << QStringLiteral("which is not a ZIP archive");
    QTest::newRow("short digest")
            << QByteArray(R"({"from":"1.0.0","url":"https://x/d.zip","checksums":{"sha512":"ab"}})")
            << QStringLiteral("has 2 hex digits");
    QTest::newRow("size no number")
            << R"({"from":"1.0.0","url":"https://x/d.zip","size":"10",)" + digest + '}'
            << QStringLiteral("\"size\" is not a whole number");
}

// A package's deltas are read with the checks of its own address, digest
// and size; one that fails them is passed over, and the package stays
// usable.
void TestInstructions::deltas()
{
    QFETCH(QByteArray, delta);
    QFETCH(QString, problem);

    const QByteArray json = R"({"os":"windows","url":"https://x/a.zip","checksums":{"sha512":")"
            + QByteArray(128, 'a') + R"("},"deltas":[)" + delta + "]}";
    const RemoteFile file(parse(json), Version(1, 1, 0), RemoteFile::Content::ZipPackage);
    QVERIFY(!file.isNull());
    if (problem.isEmpty()) {
        QCOMPARE(file.deltas().size(), 1);
        QVERIFY(file.deltaProblems().isEmpty());
        const RemoteFile usable = file.deltas().first();
        QCOMPARE(usable.version(), Version(1, 0, 0));
        QCOMPARE(usable.fileName(), QStringLiteral("d.zip"));
        QCOMPARE(usable.sha512(), QByteArray::fromHex(QByteArray(128, 'b')));
        QCOMPARE(usable.size(), qint64(10));
        return;
    }
    QVERIFY(file.deltas().isEmpty());
    QCOMPARE(file.deltaProblems().size(), 1);
    QVERIFY2(file.deltaProblems().first().contains(problem),
             qPrintable(file.deltaProblems().first()));
}

void TestInstructions::refusedEntries_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("refusal"); // empty: kept

    QTest::newRow("folder in its folder") << QByteArray("folders")
                                          << QByteArray(R"({"name":"Quarv/Data","folder":"/x"})")
                                          << QString();
    QTest::newRow("folder up and out")
            << QByteArray("folders") << QByteArray(R"({"name":"..\\..\\Windows","folder":"/x"})")
            << QStringLiteral("folder {\"folder\":\"/x\",\"name\":\"..\\\\..\\\\Windows\"}: the "
                              "name \"..\\..\\Windows\" leaves its folder through \"..\"");
    QTest::newRow("folder from the root")
            << QByteArray("folders") << QByteArray(R"({"name":"/etc","folder":"/x"})")
            << QStringLiteral("is a path of its own");
    QTest::newRow("folder on a drive")
            << QByteArray("folders") << QByteArray(R"({"name":"C:Windows","folder":"/x"})")
            << QStringLiteral("is a path of its own");
    QTest::newRow("shortcut up and out")
            << QByteArray("shortcuts")
            << QByteArray(R"({"name":"../Startup/Quarv","folder":"/x","target":"/x/t"})")
            << QStringLiteral("leaves its folder");
    QTest::newRow("icon in the version folder")
            << QByteArray("shortcuts")
            << QByteArray(R"({"name":"Q","folder":"/x","target":"/x/t",
                              "icon":"%PATH_APP%/icons/quarv.ico"})")
            << QString();
    QTest::newRow("icon elsewhere")
            << QByteArray("shortcuts")
            << QByteArray(R"({"name":"Q","folder":"/x","target":"/x/t","icon":"/x/quarv.ico"})")
            << QStringLiteral("the icon \"/x/quarv.ico\" lies outside the version folder "
                              "/root/1.0.0");
    QTest::newRow("icon beside, by name")
            << QByteArray("shortcuts")
            << QByteArray(R"({"name":"Q","folder":"/x","target":"/x/t",
                              "icon":"%PATH_APP%/../quarv.ico"})")
            << QStringLiteral("lies outside the version folder");
    QTest::newRow("icon on another machine")
            << QByteArray("shortcuts")
            << QByteArray(R"({"name":"Q","folder":"/x","target":"/x/t",
                              "icon":"\\\\host\\share\\q.ico"})")
            << QStringLiteral("lies on another machine");
    QTest::newRow("uninstall rule with a name")
            << QByteArray("uninstall")
            << QByteArray(R"({"patterns":{"name":"Quarv Usenet","uninstall":"MsiExec"}})")
            << QString();
    // It would remove any Windows Installer product of the machine.
    QTest::newRow("uninstall rule without a name")
            << QByteArray("uninstall") << QByteArray(R"({"patterns":{"uninstall":"MsiExec"}})")
            << QStringLiteral("it has no \"name\" pattern and its \"uninstall\" pattern names "
                              "no product code, so it would match any installed program");
    QTest::newRow("uninstall rule of a product code")
            << QByteArray("uninstall")
            << QByteArray(R"({"patterns":{"uninstall":"{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}"}})")
            << QString();
    QTest::newRow("empty uninstall rule") << QByteArray("uninstall") << QByteArray("{}")
                                          << QStringLiteral("no \"name\" pattern");
}

// Entries that a signed manifest may hold by mistake are left out, each
// named with its reason.
void TestInstructions::refusedEntries()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, element);
    QFETCH(QString, refusal);

    const QJsonObject document = manifestWith(
            key.constData(), QJsonArray { QJsonDocument::fromJson(element).object() });
    QVERIFY(!document.value(QLatin1String(key)).toArray().first().toObject().isEmpty()
            || element == "{}");
    const Instructions manifest(QStringLiteral("/root"), document);
    const int kept = key == "folders" ? manifest.folders().size()
            : key == "shortcuts"      ? manifest.shortcuts().size()
                                      : manifest.uninstallRules().size();
    if (refusal.isEmpty()) {
        QCOMPARE(kept, 1);
        QCOMPARE(manifest.refusals(), QStringList());
        return;
    }
    QCOMPARE(kept, 0);
    QCOMPARE(manifest.refusals().size(), 1);
    QVERIFY2(manifest.refusals().first().contains(refusal), qPrintable(manifest.refusals().first()));
}

void TestInstructions::remoteFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, fileName);
    QFETCH(QString, problem);
    QFETCH(QByteArray, sha512);

    const RemoteFile file(parse(json), Version(1, 0, 0));
    const QString problems = file.problems().join(QLatin1Char('\n'));
    QCOMPARE(file.isNull(), !problem.isEmpty());
    QVERIFY2(problem.isEmpty() ? problems.isEmpty() : problems.contains(problem),
             qPrintable(problems));
    QCOMPARE(file.fileName(), fileName);
    QCOMPARE(file.sha512(), sha512);
    QCOMPARE(file.version(), Version(1, 0, 0));
    QVERIFY(RemoteFile().isNull());
}

// A package is a ZIP archive, the one kind the installer unpacks; anything
// else is refused with the manifest, before the download.
void TestInstructions::packageMustBeZip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("zip") << QStringLiteral("quarv.zip") << true;
    QTest::newRow("zip in capitals") << QStringLiteral("QUARV.ZIP") << true;
    QTest::newRow("tgz") << QStringLiteral("quarv.tgz") << false;
    QTest::newRow("tar.gz") << QStringLiteral("quarv.tar.gz") << false;
    QTest::newRow("exe") << QStringLiteral("quarv.exe") << false;
    QTest::newRow("partial zip") << QStringLiteral("quarv.zip.part") << false;
}

void TestInstructions::packageMustBeZip()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);

    const SimMachine sim;
    const QJsonObject document = parse(R"({"exe_name":"q.exe","app_name":"Q","app_version":"1.0.0",
            "product_files":[{"os":"windows","url":"https://x/)" + name.toUtf8()
                                       + R"(","checksums":{"sha512":")"
                                       + QByteArray(128, 'a') + R"("}}]})");
    const Instructions manifest(QStringLiteral("/root"), document);
    QCOMPARE(manifest.isValidFor(RunMode::Install), valid);
    QCOMPARE(manifest.productFile().isNull(), !valid);
    QCOMPARE(manifest.problemsFor(RunMode::Install).isEmpty(), valid);
    if (!valid) {
        QCOMPARE(manifest.problemsFor(RunMode::Install),
                 QStringList { QStringLiteral("\"product_files\"[0], the package for this machine: "
                                              "\"url\" names \"%1\", which is not a ZIP archive "
                                              "(.zip), the one kind of package the installer "
                                              "unpacks")
                                       .arg(name) });
        // The installer file that names the same kind of file is of use.
        QVERIFY(RemoteFile(document.value(QStringLiteral("product_files")).toArray().at(0)
                                   .toObject(),
                           Version(1, 0, 0))
                        .problems()
                        .isEmpty());
    }
    QVERIFY(manifest.isValidFor(RunMode::Remove));
}

void TestInstructions::installText_data()
{
    QTest::addColumn<QByteArray>("texts");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    const QByteArray both = R"({"de":"B","en":"A"})";
    QTest::newRow("German") << both << QStringLiteral("de_DE") << QStringLiteral("B");
    // "en" is the fallback for a language without a text of its own.
    QTest::newRow("French falls back to English")
            << both << QStringLiteral("fr_FR") << QStringLiteral("A");
    // Without an English text the result is empty; the German one is not used in its place.
    QTest::newRow("no fallback") << QByteArray(R"({"de":"B"})") << QStringLiteral("fr_FR")
                                 << QString();
    // The keys are compared with their case, so "EN" is not found.
    QTest::newRow("capital EN is no fallback")
            << QByteArray(R"({"de":"B","EN":"A"})") << QStringLiteral("fr_FR") << QString();
    // An empty text falls back, whichever way the language sorts against "en".
    QTest::newRow("empty German text") << QByteArray(R"({"de":"","en":"A"})")
                                       << QStringLiteral("de_DE") << QStringLiteral("A");
    QTest::newRow("empty French text") << QByteArray(R"({"fr":"","en":"A"})")
                                       << QStringLiteral("fr_FR") << QStringLiteral("A");
    QTest::newRow("English") << both << QStringLiteral("en_GB") << QStringLiteral("A");
}

void TestInstructions::installText()
{
    QFETCH(QByteArray, texts);
    QFETCH(QString, locale);
    QFETCH(QString, text);

    // A default-constructed QLocale is a copy of the current default, kept here to be put back.
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    const Instructions manifest(QStringLiteral("/root"),
                                manifestWith("install_texts", parse(texts)));
    // The default is restored before the comparison, which leaves the function when it fails and
    // would pass the row's language on to later tests. The text is asked for only after this, so
    // the language must already be chosen while the manifest is constructed.
    QLocale::setDefault(previous);
    QCOMPARE(manifest.installText(), text);
}

void TestInstructions::validity_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("installProblems"); // none: valid
    QTest::addColumn<QStringList>("uninstallProblems");

    const QByteArray package = R"("product_files":[{"os":"windows","url":"https://x/q.zip",
                                  "checksums":{"sha512":")"
            + QByteArray(128, 'a') + R"("}}])";
    const QString noProgram
            = QStringLiteral("neither \"exe_base_name\" nor \"exe_name\" names the program");
    const QString noVersion = QStringLiteral("\"app_version\" is missing or not above 0.0.0");
    const QString noName = QStringLiteral("\"app_name\" is missing or empty");
    const QString noPackage = QStringLiteral("\"product_files\" lists no package");
    QTest::newRow("complete")
            << R"({"exe_name":"q.exe","app_name":"Q","app_version":"1.0.0",)" + package + "}"
            << QStringList() << QStringList();
    QTest::newRow("no product files")
            << QByteArray(R"({"exe_name":"q.exe","app_name":"Q","app_version":"1.0.0"})")
            << QStringList { noPackage } << QStringList();
    QTest::newRow("no app name") << R"({"exe_name":"q.exe","app_version":"1.0.0",)" + package + "}"
                                 << QStringList { noName } << QStringList();
    QTest::newRow("zero version") << QByteArray(R"({"exe_name":"q.exe","app_version":"0.0.0"})")
                                  << QStringList { noVersion, noName, noPackage }
                                  << QStringList { noVersion };
    QTest::newRow("no exe name") << QByteArray(R"({"app_version":"1.0.0"})")
                                 << QStringList { noProgram, noName, noPackage }
                                 << QStringList { noProgram };
    QTest::newRow("empty") << QByteArray("{}")
                           << QStringList { noProgram, noVersion, noName, noPackage }
                           << QStringList { noProgram, noVersion };
    QTest::newRow("no package for arm64")
            << QByteArray(R"({"exe_name":"q.exe","app_name":"Q","app_version":"1.0.0",
                 "product_files":[{"os":"windows*arm64","url":"https://x/q.zip"}]})")
            << QStringList { QStringLiteral("no element of \"product_files\" is for this machine "
                                            "(x86_64, Windows 10.0.19045)") }
            << QStringList();
    QTest::newRow("unusable package for x86_64")
            << QByteArray(R"({"exe_name":"q.exe","app_name":"Q","app_version":"1.0.0",
                 "product_files":[{"os":"windows*arm64"},{"os":"windows64","url":"http://x/q.zip"}]})")
            << QStringList {
                   QStringLiteral("\"product_files\"[1], the package for this machine: \"url\" "
                                  "\"http://x/q.zip\" is not an https:// address; the installer "
                                  "downloads only over HTTPS"),
                   QStringLiteral("\"product_files\"[1], the package for this machine: "
                                  "\"checksums\"/\"sha512\" is missing or empty")
               }
            << QStringList();
}

void TestInstructions::validity()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, installProblems);
    QFETCH(QStringList, uninstallProblems);

    const SimMachine sim({ { QStringLiteral("machine.json"), x86_64Machine } });
    const Instructions manifest(QStringLiteral("/root"), parse(document));
    QCOMPARE(manifest.isValidFor(RunMode::Install), installProblems.isEmpty());
    QCOMPARE(manifest.isValidFor(RunMode::Update), installProblems.isEmpty());
    QCOMPARE(manifest.isValidFor(RunMode::Remove), uninstallProblems.isEmpty());
    QCOMPARE(manifest.problemsFor(RunMode::Install), installProblems);
    QCOMPARE(manifest.problemsFor(RunMode::Update), installProblems);
    QCOMPARE(manifest.problemsFor(RunMode::Remove), uninstallProblems);
}

void TestInstructions::foldersAndShortcuts()
{
    // The raw string keeps both backslashes for the JSON parser, which makes them one: the
    // simulated folder is S:\Menu. The paths expected below have forward slashes.
    const SimMachine sim(
            { { QStringLiteral("machine.json"), R"({"startMenuPrograms":"S:\\Menu"})" } });
    const Instructions manifest(QStringLiteral("/root"), parse(R"({
        "exe_base_name": "quarv", "app_version": "1.0.0",
        "folders": [
            {"name": "Quarv", "folder": "%STARTMENU_PROGRAMS%", "uninstall_remove": true},
            {"name": "Data", "folder": "%PATH_APP%", "uninstall_remove": "true"},
            {"name": "Bad", "folder": "%UNKNOWN%"},
            {"name": "", "folder": "%PATH_APP%"},
            {"name": "%PATH_APP%", "folder": "/x"},
            "not an object"
        ],
        "shortcuts": [
            {"name": "Quarv", "folder": "%STARTMENU_PROGRAMS%/Quarv",
             "target": "%PATH_APP%/%APP_EXE_NAME%", "icon": "%PATH_APP%/quarv.ico"},
            {"name": "No icon", "folder": "/x", "target": "/x/t"},
            {"name": "Bad target", "folder": "/x", "target": "%PATH_APP%/%app_exe_name%"},
            {"name": "No folder", "target": "/x/t"}
        ]})"));

    const QList<Model::Folder> folders = manifest.folders();
    // Three of the six entries remain, in their order. The unknown placeholder, the empty name and
    // the entry that is not an object drop out without spoiling the others.
    QCOMPARE(folders.size(), 3);
    QCOMPARE(folders.at(0).name(), QStringLiteral("Quarv"));
    QCOMPARE(folders.at(0).parentFolder(), QStringLiteral("S:/Menu"));
    QCOMPARE(folders.at(0).path(), QStringLiteral("S:/Menu/Quarv"));
    QVERIFY(folders.at(0).removeOnUninstall());
    QCOMPARE(folders.at(1).path(), QStringLiteral("/root/1.0.0/Data"));
    // "uninstall_remove" must be a JSON true. The text "true" counts as no, so a folder is not
    // removed because of a wrongly typed value.
    QVERIFY(!folders.at(1).removeOnUninstall());
    // Placeholders are expanded in the folder but not in the name, which stays as written.
    QCOMPARE(folders.at(2).name(), QStringLiteral("%PATH_APP%"));
    // The entry keeps its original JSON with the placeholder, which the installed copy needs in
    // order to be read under another root.
    QCOMPARE(folders.at(0).json().value(QStringLiteral("folder")).toString(),
             QStringLiteral("%STARTMENU_PROGRAMS%"));

    const QList<Model::Shortcut> shortcuts = manifest.shortcuts();
    // Two of the four remain. "%app_exe_name%" is unknown because placeholders are matched with
    // their case, and an entry without a folder is dropped, while a missing icon is allowed.
    QCOMPARE(shortcuts.size(), 2);
    QCOMPARE(shortcuts.at(0).folder(), QStringLiteral("S:/Menu/Quarv"));
    QCOMPARE(shortcuts.at(0).target(), QStringLiteral("/root/1.0.0/quarv.exe"));
    QCOMPARE(shortcuts.at(0).icon(), QStringLiteral("/root/1.0.0/quarv.ico"));
    // The link path is the folder and the name, without a file extension.
    QCOMPARE(shortcuts.at(0).linkPath(), QStringLiteral("S:/Menu/Quarv/Quarv"));
    QCOMPARE(shortcuts.at(1).name(), QStringLiteral("No icon"));
    QVERIFY(shortcuts.at(1).icon().isEmpty());
}

void TestInstructions::entriesThatApply_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<int>("shortcuts");
    QTest::addColumn<int>("autoCloseRules");
    QTest::addColumn<int>("uninstallRules");

    // Each list: one entry without "os", one for arm64 and one for "linux".
    QTest::newRow("x86_64") << x86_64Machine << 1 << 1 << 1;
    // On arm64 the entry without "os" and the arm64 one apply; on x86_64 only the first does. The
    // "linux" entry applies on neither.
    QTest::newRow("arm64") << arm64Machine << 2 << 2 << 2;
}

void TestInstructions::entriesThatApply()
{
    QFETCH(QByteArray, machine);
    QFETCH(int, shortcuts);
    QFETCH(int, autoCloseRules);
    QFETCH(int, uninstallRules);

    const SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    // Both lists get the same rules, so the kinds checked at the end can come only from the list
    // that a rule stands in.
    const QByteArray rules = R"([{"patterns":{"name":"Quarv*"}},
                                 {"os":"windows*arm64","patterns":{"name":"Quarv*"}},
                                 {"os":"linux","patterns":{"name":"Quarv*"}}])";
    const Instructions manifest(QStringLiteral("/root"), parse(R"({
        "shortcuts": [{"name": "A", "folder": "/x", "target": "/x/a"},
                      {"name": "B", "folder": "/x", "target": "/x/b", "os": "windows*arm64"},
                      {"name": "C", "folder": "/x", "target": "/x/c", "os": "linux"}],
        "auto_close": )" + rules + R"(, "uninstall": )" + rules + "}"));
    QCOMPARE(manifest.shortcuts().size(), shortcuts);
    QCOMPARE(manifest.autoCloseRules().size(), autoCloseRules);
    QCOMPARE(manifest.uninstallRules().size(), uninstallRules);
    // first() is the rule without "os", which is there on both machines, so these two checks hold
    // for each row.
    QCOMPARE(manifest.autoCloseRules().first().kind(), Model::SoftwareRule::AutoClose);
    QCOMPARE(manifest.uninstallRules().first().kind(), Model::SoftwareRule::Uninstall);
}

void TestInstructions::installedCopyRoundTrip()
{
    const SimMachine sim(
            { { QStringLiteral("machine.json"), R"({"startMenuPrograms":"S:\\Menu"})" } });
    // Kept apart because the expected copy below is built from the same object.
    const QJsonObject quarvShortcut = parse(
            R"({"name":"Quarv","folder":"%STARTMENU_PROGRAMS%","target":"%PATH_APP%/%APP_EXE_NAME%"})");
    Instructions manifest(QStringLiteral("/old-root"),
                          parse(R"({
        "exe_base_name": "quarv", "app_name": "Quarv", "app_version": "2.0.0",
        "folders": [{"name": "Quarv", "folder": "%STARTMENU_PROGRAMS%", "uninstall_remove": true},
                    {"name": "Kept", "folder": "%PATH_APP%"}],
        "shortcuts": [)" + QJsonDocument(quarvShortcut).toJson()
                                + "]}"));
    // The suffix changes the displayed name and the link path, while the shortcut's own entry
    // keeps the name "Quarv".
    manifest.setShortcutSuffix(QStringLiteral(" (New)"));
    QCOMPARE(manifest.shortcuts().first().displayName(), QStringLiteral("Quarv (New)"));
    QCOMPARE(manifest.shortcuts().first().linkPath(), QStringLiteral("S:/Menu/Quarv (New)"));

    const QJsonObject copy = manifest.toInstalledJson();
    QJsonObject expectedShortcut = quarvShortcut;
    expectedShortcut.insert(QStringLiteral("name"), QStringLiteral("Quarv (New)"));
    // The copy holds only what a later removal needs. "exe_base_name" has become the full
    // "exe_name", the suffix is part of the shortcut's name, and the folder "Kept" is gone because
    // it is not to be removed. Paths keep their placeholders.
    QCOMPARE(copy,
             QJsonObject({ { QStringLiteral("exe_name"), QStringLiteral("quarv.exe") },
                           { QStringLiteral("app_name"), QStringLiteral("Quarv") },
                           { QStringLiteral("app_version"), QStringLiteral("2.0.0") },
                           { QStringLiteral("shortcuts"), QJsonArray { expectedShortcut } },
                           { QStringLiteral("folders"),
                             QJsonArray { manifest.folders().first().json() } } }));

    // Read back under another root, the placeholders resolve anew.
    const Instructions installed(QStringLiteral("/new-root"), copy);
    // "exe_name" already ends in ".exe" and is taken as it is; nothing is appended a second time.
    QCOMPARE(installed.exeName(), QStringLiteral("quarv.exe"));
    QCOMPARE(installed.appVersion(), Version(2, 0, 0));
    // The copy has no product files, so it serves to remove the program but not to install it.
    QVERIFY(!installed.isValidFor(RunMode::Install));
    QVERIFY(installed.isValidFor(RunMode::Remove));
    QCOMPARE(installed.shortcuts().size(), 1);
    QCOMPARE(installed.shortcuts().first().name(), QStringLiteral("Quarv (New)"));
    // The suffix is now part of the name. If it were also read back as a suffix, the link would be
    // looked for as "Quarv (New) (New)".
    QVERIFY(installed.shortcuts().first().nameSuffix().isEmpty());
    // The placeholder leads to the new root, with the version 2.0.0 from the copy below it.
    QCOMPARE(installed.shortcuts().first().target(), QStringLiteral("/new-root/2.0.0/quarv.exe"));
    QCOMPARE(installed.folders().size(), 1);
    // A copy made from the copy keeps the program's name, so the document can be rewritten again
    // and again.
    QCOMPARE(installed.toInstalledJson().value(QStringLiteral("exe_name")),
             QJsonValue(QStringLiteral("quarv.exe")));
}

// Changing a copy must not reach the original, even if both share their data until one is changed.
void TestInstructions::copyIsIndependent()
{
    const Instructions original(QStringLiteral("/root"), parse(R"({
        "exe_name": "q.exe", "app_version": "1.0.0",
        "shortcuts": [{"name": "Quarv", "folder": "/x", "target": "/x/q.exe"}]})"));
    Instructions copy = original;
    copy.setShortcutSuffix(QStringLiteral(" (New)"));
    QCOMPARE(copy.shortcutSuffix(), QStringLiteral(" (New)"));
    QCOMPARE(copy.shortcuts().first().displayName(), QStringLiteral("Quarv (New)"));
    // The shortcuts are checked as well as the suffix, since the suffix is passed on to each of
    // them and could be shared there.
    QVERIFY(original.shortcutSuffix().isEmpty());
    QCOMPARE(original.shortcuts().first().displayName(), QStringLiteral("Quarv"));

    // The list handed out is a copy too.
    QList<Model::Shortcut> shortcuts = original.shortcuts();
    // Only the caller's list changes. The way to rename the shortcuts of a manifest is
    // setShortcutSuffix().
    shortcuts.first().setNameSuffix(QStringLiteral("!"));
    QCOMPARE(original.shortcuts().first().displayName(), QStringLiteral("Quarv"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestInstructions)
#include "tst_instructions.moc"
