#include "model/filename.h"
#include "model/instructions.h"
#include "tests/support/simmachine.h"

#include <QtTest>

using Model::FileName;
using Model::Instructions;

namespace {

// A manifest whose %PATH_APP% is /root/2.1.0 and %APP_EXE_NAME% quarv.exe.
Instructions quarvManifest()
{
    return Instructions(QStringLiteral("/root"),
                        QJsonObject { { QStringLiteral("exe_base_name"), QStringLiteral("quarv") },
                                      { QStringLiteral("app_version"), QStringLiteral("2.1.0") } });
}

} // namespace

class TestPlaceholders : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void programsFolderList_data();
    void programsFolderList();
    void missingFolderEmptiesText_data();
    void missingFolderEmptiesText();
    void downloadsOnWindowsXp_data();
    void downloadsOnWindowsXp();
    void fileName_data();
    void fileName();
};

void TestPlaceholders::resolve_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const auto one = [](const QString &path) {
        return QStringList { path };
    };

    QTest::newRow("programs folder")
            << QStringLiteral("%PATH_PROGRAMS%/Quarv") << one(QStringLiteral("D:/Programs/Quarv"));
    QTest::newRow("programs folder twice") << QStringLiteral("%PATH_PROGRAMS%/%PATH_PROGRAMS%")
                                           << one(QStringLiteral("D:/Programs/D:/Programs"));
    QTest::newRow("programs folder not at the start")
            << QStringLiteral("x/%PATH_PROGRAMS%/Quarv") << QStringList();
    QTest::newRow("programs placeholder in lower case")
            << QStringLiteral("%path_programs%/Quarv") << QStringList();
    QTest::newRow("start menu") << QStringLiteral("%STARTMENU_PROGRAMS%/Quarv")
                                << one(QStringLiteral("S:/Start Menu/Programs/Quarv"));
    QTest::newRow("app path ignoring case, exe name")
            << QStringLiteral("%path_app%/%APP_EXE_NAME%")
            << one(QStringLiteral("/root/2.1.0/quarv.exe"));
    QTest::newRow("exe name only in upper case")
            << QStringLiteral("%PATH_APP%/%app_exe_name%") << QStringList();
    QTest::newRow("desktop") << QStringLiteral("%Path_Desktop%/Quarv.lnk")
                             << one(QStringLiteral("E:/Desk/Quarv.lnk"));
    QTest::newRow("downloads") << QStringLiteral("%PATH_DOWNLOADS%")
                               << one(QStringLiteral("E:/Dl"));
    QTest::newRow("unknown placeholder") << QStringLiteral("%PATH_APP%/%WINDIR%") << QStringList();
    QTest::newRow("lone percent sign") << QStringLiteral("%PATH_APP%/100% pure")
                                       << one(QStringLiteral("/root/2.1.0/100% pure"));
    QTest::newRow("two adjacent percent signs")
            << QStringLiteral("a%%b") << one(QStringLiteral("a%%b"));
    QTest::newRow("plain text") << QStringLiteral("C:/Tools") << one(QStringLiteral("C:/Tools"));
    QTest::newRow("empty") << QString() << one(QString());
}

void TestPlaceholders::resolve()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const SimMachine sim({ { QStringLiteral("machine.json"),
                             R"J({"environment":{"ProgramFiles":"D:\\Programs",
                                                  "ProgramFiles(x86)":"D:\\Programs",
                                                  "ProgramW6432":"D:\\Programs"},
                                 "startMenuPrograms":"S:\\Start Menu\\Programs",
                                 "desktop":"E:\\Desk", "downloads":"E:\\Dl"})J" } });
    const Instructions manifest = quarvManifest();
    QCOMPARE(manifest.resolvePlaceholdersAll(text), expected);
    QCOMPARE(manifest.resolvePlaceholders(text), expected.value(0));
}

void TestPlaceholders::programsFolderList_data()
{
    QTest::addColumn<QByteArray>("environment");
    // Order matters: the folder from ProgramFiles comes first, and a folder named by several
    // variables appears once.
    QTest::addColumn<QStringList>("all");
    QTest::addColumn<QString>("single");

    // Three variables with two distinct values give two entries. The first two both name the x86
    // folder, and ProgramW6432 adds the other one. The single result is the x86 folder because it
    // comes first.
    QTest::newRow("64-bit") << QByteArray(R"J({"ProgramFiles":"C:\\Program Files (x86)",
                                              "ProgramFiles(x86)":"C:\\Program Files (x86)",
                                              "ProgramW6432":"C:\\Program Files"
})J")
                            << QStringList { QStringLiteral("C:/Program Files (x86)/Quarv*"),
                                             QStringLiteral("C:/Program Files/Quarv*") }
                            << QStringLiteral("C:/Program Files (x86)/Quarv*");
    // The unset variables make one empty entry, which empties its copy.
    QTest::newRow("32-bit") << QByteArray(R"J({"ProgramFiles":"C:\\Program Files",
                                              "ProgramFiles(x86)":null,"ProgramW6432":null
    })J") << QStringList { QStringLiteral("C:/Program Files/Quarv*"), QString() }
                            << QStringLiteral("C:/Program Files/Quarv*");
    QTest::newRow("one folder") << QByteArray(
            R"J({"ProgramFiles":"C:\\PF","ProgramFiles(x86)":"C:\\PF",
                                                  "ProgramW6432":"C:\\PF"
    })J") << QStringList { QStringLiteral("C:/PF/Quarv*") }
                                << QStringLiteral("C:/PF/Quarv*");
    // Three unset variables still make one empty entry, so the result is a list with one empty
    // string, not the empty list of an unknown placeholder.
    QTest::newRow("no programs folder at all")
            << QByteArray(R"J({"ProgramFiles":null,"ProgramFiles(x86)":null,"ProgramW6432":null
    })J") << QStringList { QString() }
            << QString();
}

void TestPlaceholders::programsFolderList()
{
    QFETCH(QByteArray, environment);
    QFETCH(QStringList, all);
    QFETCH(QString, single);

    // The row's text is inserted as a JSON object, in which null marks a variable that is not set.
    const SimMachine sim(
            { { QStringLiteral("machine.json"), "{\"environment\":" + environment + "}" } });
    const Instructions manifest = quarvManifest();
    QCOMPARE(manifest.resolvePlaceholdersAll(QStringLiteral("%PATH_PROGRAMS%/Quarv*")), all);
    QCOMPARE(manifest.resolvePlaceholders(QStringLiteral("%PATH_PROGRAMS%/Quarv*")), single);
    // Other placeholders are left alone by the full expansion of a list.
    if (all.size() > 1) {
        // chopped(7) cuts the seven characters of "/Quarv*" from the expected text: "C:/Program
        // Files (x86)/Quarv*" becomes "C:/Program Files (x86)", to which the unexpanded
        // placeholder is appended.
        QCOMPARE(manifest.resolvePlaceholdersAll(QStringLiteral("%PATH_PROGRAMS%/%PATH_APP%"))
                         .first(),
                 single.chopped(7) + QStringLiteral("/%PATH_APP%"));
    }
}

void TestPlaceholders::missingFolderEmptiesText_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("text");

    QTest::newRow("start menu") << QByteArray(R"({"startMenuPrograms": ""})")
                                << QStringLiteral("%STARTMENU_PROGRAMS%/Quarv");
    QTest::newRow("desktop") << QByteArray(R"({"desktop": null})")
                             << QStringLiteral("%PATH_DESKTOP%/Quarv.lnk");
    QTest::newRow("desktop in lower case")
            << QByteArray(R"({"desktop": null})") << QStringLiteral("%path_desktop%/Quarv.lnk");
    QTest::newRow("downloads") << QByteArray(R"({"downloads": null})")
                               << QStringLiteral("%PATH_DOWNLOADS%/quarv.zip");
    QTest::newRow("XP without a home folder")
            << QByteArray(R"({"version": "5.1.2600", "profile": null})")
            << QStringLiteral("%PATH_DOWNLOADS%/quarv.zip");
}

// A folder that cannot be found empties the whole text rather than leave a
// path that starts at the root of the drive (or, on the simulated machine,
// of the host).
void TestPlaceholders::missingFolderEmptiesText()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, text);

    const SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    const Instructions manifest = quarvManifest();
    QCOMPARE(manifest.resolvePlaceholdersAll(text), QStringList { QString() });
    QCOMPARE(manifest.resolvePlaceholders(text), QString());
}

void TestPlaceholders::downloadsOnWindowsXp_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("downloads");

    // XP keeps downloads in the home folder.
    QTest::newRow("XP") << QStringLiteral("5.1.2600") << QStringLiteral("E:/Users/Ann/Downloads");
    QTest::newRow("Server 2003") << QStringLiteral("5.2.3790") << QStringLiteral("E:/Dl");
    QTest::newRow("Windows 10") << QStringLiteral("10.0.19045") << QStringLiteral("E:/Dl");
    // An unreadable version is no XP, although a null version sorts below
    // every other: the platform's download location is right on every
    // Windows this program runs on.
    QTest::newRow("unreadable version") << QString() << QStringLiteral("E:/Dl");
}

void TestPlaceholders::downloadsOnWindowsXp()
{
    QFETCH(QString, version);
    QFETCH(QString, downloads);

    const QByteArray versionJson
            = version.isNull() ? QByteArray("null") : "\"" + version.toLatin1() + "\"";
    const SimMachine sim(
            { { QStringLiteral("machine.json"),
                "{\"version\":" + versionJson
                        + R"J(, "profile":"E:\\Users\\Ann", "downloads":"E:\\Dl"})J" } });
    QCOMPARE(quarvManifest().resolvePlaceholders(QStringLiteral("%PATH_DOWNLOADS%")), downloads);
}

void TestPlaceholders::fileName_data()
{
    QTest::addColumn<QString>("path");
    // True when the path has no file part; the path and directory columns may still hold text.
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("extension");

    QTest::newRow("windows path") << QStringLiteral("D:\\Temp\\Setup.EXE") << false
                                  << QStringLiteral("D:/Temp/Setup.EXE")
                                  << QStringLiteral("D:/Temp") << QStringLiteral("Setup.EXE")
                                  << QStringLiteral("Setup") << QStringLiteral("EXE");
    // A known double extension is taken whole, so the base name ends before ".tar" and not before
    // ".gz".
    QTest::newRow("tar.gz") << QStringLiteral("archive.tar.gz") << false
                            << QStringLiteral("archive.tar.gz") << QString()
                            << QStringLiteral("archive.tar.gz") << QStringLiteral("archive")
                            << QStringLiteral("tar.gz");
    // Dots alone don't start an extension: ".1" and ".2" stay in the base name and just "zip" is
    // split off.
    QTest::newRow("dotted name") << QStringLiteral("/a/quarv.1.2.zip") << false
                                 << QStringLiteral("/a/quarv.1.2.zip") << QStringLiteral("/a")
                                 << QStringLiteral("quarv.1.2.zip") << QStringLiteral("quarv.1.2")
                                 << QStringLiteral("zip");
    // Extensions are recognised in any case but returned as they were written.
    QTest::newRow("tgz") << QStringLiteral("x.TGZ") << false << QStringLiteral("x.TGZ") << QString()
                         << QStringLiteral("x.TGZ") << QStringLiteral("x") << QStringLiteral("TGZ");
    // An extension that isn't recognised stays part of the base name, leaving the extension empty.
    QTest::newRow("unknown extension")
            << QStringLiteral("readme.txt") << false << QStringLiteral("readme.txt") << QString()
            << QStringLiteral("readme.txt") << QStringLiteral("readme.txt") << QString();
    // The normalised path keeps its trailing slash while the directory drops it. Nothing follows
    // the slash, so the file name counts as null.
    QTest::newRow("folder only") << QStringLiteral("D:/Temp/") << true << QStringLiteral("D:/Temp/")
                                 << QStringLiteral("D:/Temp") << QString() << QString()
                                 << QString();
    QTest::newRow("empty") << QString() << true << QString() << QString() << QString() << QString()
                           << QString();
}

void TestPlaceholders::fileName()
{
    QFETCH(QString, path);
    QFETCH(bool, isNull);
    QFETCH(QString, normalised);
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, baseName);
    QFETCH(QString, extension);

    const FileName fileName(path);
    QCOMPARE(fileName.isNull(), isNull);
    QCOMPARE(fileName.path(), normalised);
    QCOMPARE(fileName.directory(), directory);
    QCOMPARE(fileName.fileName(), name);
    QCOMPARE(fileName.baseName(), baseName);
    QCOMPARE(fileName.extension(), extension);
    QVERIFY(FileName().isNull());
}

// Runs with a QCoreApplication, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlaceholders)
#include "tst_placeholders.moc"
