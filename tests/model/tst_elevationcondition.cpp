/*
 * Tests where an elevation condition looks for its file_pattern and when a folder found there
 * makes it true. Qt Test calls init() and cleanup() around every data row, so each row starts with
 * two empty programs folders and a simulated machine whose environment names them. The read rows
 * check how a pattern is split into directories and a name pattern; the isMet rows put folders and
 * files in place and ask for the result. The last two tests cover a pattern without a directory
 * and a condition that comes from a whole document.
 */
#include "model/elevationcondition.h"
#include "model/instructions.h"
#include "tests/support/simmachine.h"

#include <QtTest>

using Model::ElevationCondition;
using Model::Instructions;

class TestElevationCondition : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void isMet_data();
    void isMet();
    void emptyDirectoryIsNotTheCurrentOne();
    void bootstrapDocument();

private:
    // Two programs folders (64-bit and x86) that the tests fill.
    QString programs64() const { return m_folders->filePath(QStringLiteral("pf64")); }
    QString programs32() const { return m_folders->filePath(QStringLiteral("pf32")); }
    ElevationCondition condition(const QString &pattern) const;

    // init() makes the folders before the machine, whose environment holds their paths; cleanup()
    // drops them in the opposite order.
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<SimMachine> m_machine;
};

void TestElevationCondition::init()
{
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    QVERIFY(QDir().mkpath(programs64()));
    QVERIFY(QDir().mkpath(programs32()));
    // These are the variables as a 32-bit process sees them on 64-bit Windows: ProgramFiles means
    // the x86 folder, and only ProgramW6432 names the 64-bit one. Two of the three give the same
    // folder, yet read() expects it once.
    const QJsonObject environment { { QStringLiteral("ProgramFiles"), programs32() },
                                    { QStringLiteral("ProgramFiles(x86)"), programs32() },
                                    { QStringLiteral("ProgramW6432"), programs64() } };
    m_machine = std::make_unique<SimMachine>(QMap<QString, QByteArray> {
            { QStringLiteral("machine.json"),
              QJsonDocument(QJsonObject { { QStringLiteral("environment"), environment } })
                      .toJson() } });
    // Without the seeded environment the conditions would not be looking in the test's own
    // folders.
    QVERIFY(m_machine->isSeeded());
}

void TestElevationCondition::cleanup()
{
    m_machine.reset();
    m_folders.reset();
}

// Empty Instructions are enough here, since the programs folders come from the simulated
// environment and not from a manifest.
ElevationCondition TestElevationCondition::condition(const QString &pattern) const
{
    return ElevationCondition(Instructions(),
                              QJsonObject { { QStringLiteral("file_pattern"), pattern } });
}

void TestElevationCondition::read_data()
{
    QTest::addColumn<QString>("pattern");
    // directory|namePattern per location, the directories relative to the
    // temporary folder
    QTest::addColumn<QStringList>("locations");

    // The placeholder stands for both programs folders, so one pattern gives two locations, the
    // x86 folder first. The text after the last slash is the name pattern.
    QTest::newRow("one per programs folder")
            << QStringLiteral("%PATH_PROGRAMS%/Quarv*")
            << QStringList { QStringLiteral("pf32|Quarv*"), QStringLiteral("pf64|Quarv*") };
    // Only the last part is the name pattern; "Vendor" belongs to the directory, which need not
    // exist for the location to be listed.
    QTest::newRow("deeper pattern") << QStringLiteral("%PATH_PROGRAMS%/Vendor/Quarv")
                                    << QStringList { QStringLiteral("pf32/Vendor|Quarv"),
                                                     QStringLiteral("pf64/Vendor|Quarv") };
    // Without a slash there is no directory to search, so the pattern gives no location.
    QTest::newRow("no slash") << QStringLiteral("Quarv*") << QStringList();
    QTest::newRow("unknown placeholder") << QStringLiteral("%PROGRAMS%/Quarv*") << QStringList();
    // The placeholder counts only at the start of the pattern.
    QTest::newRow("programs folder in the middle")
            << QStringLiteral("/x/%PATH_PROGRAMS%/Quarv*") << QStringList();
    QTest::newRow("missing") << QString() << QStringList();
}

void TestElevationCondition::read()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, locations);

    const ElevationCondition read = condition(pattern);
    QCOMPARE(read.filePattern(), pattern);
    QStringList actual;
    for (const ElevationCondition::Location &location : read.locations()) {
        // Paths relative to the temporary folder keep its random name out of the expected values.
        actual.append(QDir(m_folders->path()).relativeFilePath(location.directory)
                      + QLatin1Char('|') + location.namePattern);
    }
    QCOMPARE(actual, locations);
    QCOMPARE(read.hasLocations(), !locations.isEmpty());
}

void TestElevationCondition::isMet_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("met");

    const QString quarvAny = QStringLiteral("%PATH_PROGRAMS%/Quarv*");
    // The folder is "quarv-old" and the pattern "Quarv*": case does not matter, and either
    // programs folder is enough.
    QTest::newRow("folder in the x86 programs folder")
            << quarvAny << QStringList { QStringLiteral("pf32/quarv-old") } << QStringList()
            << true;
    QTest::newRow("folder in the 64-bit programs folder")
            << quarvAny << QStringList { QStringLiteral("pf64/QUARV") } << QStringList() << true;
    // Only folders count, so a file with a matching name leaves the condition unmet.
    QTest::newRow("only a file of that name")
            << quarvAny << QStringList() << QStringList { QStringLiteral("pf32/quarv-old") }
            << false;
    // On Unix-like systems a leading dot hides the folder. It does not count even though the
    // pattern spells out the dot.
    QTest::newRow("hidden folder")
            << QStringLiteral("%PATH_PROGRAMS%/.quarv*")
            << QStringList { QStringLiteral("pf32/.quarv") } << QStringList() << false;
    QTest::newRow("other folders")
            << quarvAny << QStringList { QStringLiteral("pf32/Other") } << QStringList() << false;
    QTest::newRow("exact name ignoring case")
            << QStringLiteral("%PATH_PROGRAMS%/Quarv")
            << QStringList { QStringLiteral("pf64/quarv") } << QStringList() << true;
    // Without a star the whole name must match, so "Quarv2" does not meet "Quarv".
    QTest::newRow("exact name is not a prefix")
            << QStringLiteral("%PATH_PROGRAMS%/Quarv")
            << QStringList { QStringLiteral("pf64/Quarv2") } << QStringList() << false;
    // A directory that does not exist means not met; it is not an error.
    QTest::newRow("directory missing") << QStringLiteral("%PATH_PROGRAMS%/Vendor/Quarv*")
                                       << QStringList() << QStringList() << false;
}

void TestElevationCondition::isMet()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(bool, met);

    QDir root(m_folders->path());
    for (const QString &folder : folders)
        QVERIFY(root.mkpath(folder));
    // Files come after the folders because open() does not create a missing parent. The rows can
    // use pf32 and pf64 at once, since init() has made them.
    for (const QString &file : files) {
        QFile created(root.filePath(file));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }
    QCOMPARE(condition(pattern).isMet(), met);
}

// The pattern "/Quarv" has nothing before its only slash. An empty path can be taken for the
// current folder, so the test makes a "Quarv" folder there, which such a mistake would find.
void TestElevationCondition::emptyDirectoryIsNotTheCurrentOne()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(programs32()));
    QVERIFY(QDir().mkdir(QStringLiteral("Quarv")));
    const bool met = condition(QStringLiteral("/Quarv")).isMet();
    // The current folder is restored before the check, because a failing QVERIFY leaves the
    // function at once and cleanup() then removes the folder the process would still be in.
    QDir::setCurrent(previous);
    QVERIFY(!met);
}

// The document the installer carries itself, read as the start-up reads it.
void TestElevationCondition::bootstrapDocument()
{
    const Instructions bootstrap(
            m_folders->filePath(QStringLiteral("root")),
            QJsonDocument::fromJson(
                    R"({"elevation_conditions":[{"file_pattern":"%PATH_PROGRAMS%/Quarv*"}]})")
                    .object());
    QCOMPARE(bootstrap.elevationConditions().size(), 1);
    // The same object must answer no and then yes once the folder exists, so the result may not be
    // fixed when the document is read.
    QVERIFY(!bootstrap.elevationConditions().first().isMet());
    QVERIFY(QDir(programs64()).mkdir(QStringLiteral("Quarv Usenet")));
    QVERIFY(bootstrap.elevationConditions().first().isMet());
}

QTEST_GUILESS_MAIN(TestElevationCondition)
#include "tst_elevationcondition.moc"
