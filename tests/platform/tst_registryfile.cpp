// The simulated registry's file: the Registry Editor format read in its
// encodings, written back as the Registry Editor writes it, and bad files
// refused without harm.
#include "platform/registry.h"
#include "platform/sim/registryadmin.h"
#include "platform/sim/registrystore.h"
#include "tests/support/simmachine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace platform;

namespace {

// Every kind of line the format has: comments (one ending in a backslash,
// which continues nothing), the default value, escapes,
// dword, REG_EXPAND_SZ as UTF-16LE bytes, wrapped hex data, text outside
// Latin-1, and deletions of a key and of a value.
const char kFixture[] = "Windows Registry Editor Version 5.00\n"
                        "\n"
                        "; written by hand\n"
                        "  ; an indented comment that ends in a backslash: C:\\Tools\\\n"
                        "[HKEY_CURRENT_USER\\Software\\Vendor\\App]\n"
                        "@=\"default text\"\n"
                        "\"Quote\"=\"say \\\"hi\\\" to C:\\\\Temp\\\\\"\n"
                        "\"Count\"=dword:0000002a\n"
                        "\"Path\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,\\\n"
                        "  5c,00,62,00,00,00\n"
                        "\"Blob\"=hex:01,02,ff\n"
                        "\"Text\"=\"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93\"\n"
                        "\"Gone\"=\"soon\"\n"
                        "\"Gone\"=-\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Vendor\\Obsolete\\Deep]\n"
                        "\"A\"=\"b\"\n"
                        "\n"
                        "[-HKEY_CURRENT_USER\\Software\\Vendor\\Obsolete]\n"
                        "\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Other]\n"
                        "\"Name\"=\"x\"\n";

QByteArray utf16WithBom(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    return bytes;
}

QString utf16Text(const QByteArray &bytes)
{
    QString text;
    for (int i = 2; i + 1 < bytes.size(); i += 2)
        text.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + i)));
    return text;
}

// A key line levels deep below HKEY_CURRENT_USER, with one-letter names.
QByteArray deepKeyLine(int levels)
{
    return "[HKEY_CURRENT_USER" + QByteArray("\\k").repeated(levels) + "]\r\n";
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reads a value through the registry calls of the installer.
QByteArray queryValue(HKEY root, const char16_t *keyPath, const char16_t *name,
                      DWORD *type = nullptr, REGSAM view = KEY_WOW64_64KEY)
{
    RegKey key;
    if (key.open(root, keyPath, KEY_READ | view) != ERROR_SUCCESS)
        return "<no key>";
    QByteArray data(64, '\0');
    DWORD size = DWORD(data.size());
    DWORD valueType = 0;
    if (key.readValue(name, data.data(), &size, &valueType) != ERROR_SUCCESS)
        return "<no value>";
    if (type)
        *type = valueType;
    data.resize(int(size));
    return data;
}

QByteArray utf16z(const QString &text)
{
    return utf16WithBom(text).mid(2) + QByteArray(2, '\0');
}

} // namespace

class TestRegistryFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void importAndExport_data();
    void importAndExport();
    void exportWrapsLongData();
    void stringsThatQuotesCannotHoldSurvive();
    void badFileIsRefused_data();
    void badFileIsRefused();
    void deepestKeyRoundTrips();
    void deepTreeNeedsNoDeepStack();

private:
    void freshMachine();
    std::unique_ptr<SimMachine> m_machine;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestRegistryFile::init()
{
    freshMachine();
    m_files = std::make_unique<QTemporaryDir>();
}

void TestRegistryFile::freshMachine()
{
    m_machine.reset(); // the previous machine's folder goes first
    m_machine = std::make_unique<SimMachine>();
}

void TestRegistryFile::importAndExport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QString::fromUtf8(kFixture);
    QTest::newRow("UTF-8, LF") << QByteArray(kFixture);
    QTest::newRow("UTF-8 with BOM, CRLF") << QByteArray("\xEF\xBB\xBF")
                    + QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n")).toUtf8();
    QTest::newRow("UTF-16LE with BOM, CRLF")
            << utf16WithBom(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n")));
}

void TestRegistryFile::importAndExport()
{
    QFETCH(QByteArray, bytes);
    const QString input = m_files->filePath(QStringLiteral("input.reg"));
    writeFile(input, bytes);
    QString error;
    QVERIFY2(sim::importRegistryFile(input, &error), qPrintable(error));

    const char16_t *app = u"Software\\Vendor\\App";
    DWORD type = 0;
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, nullptr, &type),
             utf16z(QStringLiteral("default text")));
    QCOMPARE(type, REG_SZ);
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Quote"),
             utf16z(QStringLiteral("say \"hi\" to C:\\Temp\\")));
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Count", &type), QByteArray("\x2a\0\0\0", 4));
    QCOMPARE(type, REG_DWORD);
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Path", &type),
             utf16z(QStringLiteral("%PATH%\\b")));
    QCOMPARE(type, REG_EXPAND_SZ);
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Blob", &type), QByteArray("\x01\x02\xff"));
    QCOMPARE(type, REG_BINARY);
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Text"),
             utf16z(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93")));
    QCOMPARE(queryValue(HKEY_CURRENT_USER, app, u"Gone"), QByteArray("<no value>"));
    QCOMPARE(queryValue(HKEY_CURRENT_USER, u"Software\\Vendor\\Obsolete", u"A"),
             QByteArray("<no key>"));
    QCOMPARE(queryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Other", u"Name", nullptr, KEY_WOW64_32KEY),
             utf16z(QStringLiteral("x")));

    // The export is what the Registry Editor writes: UTF-16LE with BOM, CRLF.
    const QString exported = m_files->filePath(QStringLiteral("exported.reg"));
    QVERIFY2(sim::exportRegistryFile(exported, &error), qPrintable(error));
    const QByteArray exportedBytes = readAll(exported);
    QVERIFY(exportedBytes.startsWith("\xFF\xFE"));
    const QString text = utf16Text(exportedBytes);
    QVERIFY(text.startsWith(QLatin1String("Windows Registry Editor Version 5.00\r\n\r\n[")));
    const QStringList expectedLines = {
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\Vendor\\App]"),
        QStringLiteral("@=\"default text\""),
        QStringLiteral("\"Quote\"=\"say \\\"hi\\\" to C:\\\\Temp\\\\\""),
        QStringLiteral("\"Count\"=dword:0000002a"),
        QStringLiteral("\"Path\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,5c,00,62,00,00,00"),
        QStringLiteral("\"Blob\"=hex:01,02,ff"),
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Other]"),
    };
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const QString &line : expectedLines)
        QVERIFY2(lines.contains(line), qPrintable(line));
    QVERIFY(!text.contains(QLatin1String("Obsolete")));
    QCOMPARE(text.count(QLatin1Char('\n')), text.count(QLatin1String("\r\n")));

    // Importing the export into an empty machine gives the same registry.
    freshMachine();
    QVERIFY2(sim::importRegistryFile(exported, &error), qPrintable(error));
    const QString again = m_files->filePath(QStringLiteral("again.reg"));
    QVERIFY2(sim::exportRegistryFile(again, &error), qPrintable(error));
    QCOMPARE(readAll(again), exportedBytes);
}

void TestRegistryFile::exportWrapsLongData()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Long", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QByteArray blob;
    for (int i = 0; i < 200; ++i)
        blob.append(char(i));
    QCOMPARE(key.writeValue(u"Blob", blob.constData(), DWORD(blob.size()), REG_BINARY),
             ERROR_SUCCESS);

    const QString exported = m_files->filePath(QStringLiteral("exported.reg"));
    QString error;
    QVERIFY2(sim::exportRegistryFile(exported, &error), qPrintable(error));
    const QStringList lines = utf16Text(readAll(exported)).split(QStringLiteral("\r\n"));
    int continued = 0;
    for (const QString &line : lines) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
        if (line.endsWith(QLatin1String(",\\")))
            ++continued;
    }
    QVERIFY(continued > 5);

    QVERIFY(key.deleteValue(u"Blob") == ERROR_SUCCESS);
    QVERIFY2(sim::importRegistryFile(exported, &error), qPrintable(error));
    QByteArray back(256, '\0');
    DWORD size = DWORD(back.size());
    QCOMPARE(key.readValue(u"Blob", back.data(), &size, nullptr), ERROR_SUCCESS);
    QCOMPARE(back.left(int(size)), blob);
}

// Values a quoted string would garble (line breaks, inner NULs, a missing
// terminator) are written as hex(1) and come back byte for byte.
void TestRegistryFile::stringsThatQuotesCannotHoldSurvive()
{
    const QList<QByteArray> values = {
        utf16z(QStringLiteral("two\r\nlines")),
        utf16z(QStringLiteral("inner")).left(4) + utf16z(QStringLiteral("nul")),
        utf16z(QStringLiteral("unterminated")).chopped(2),
        QByteArray(),
    };
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Odd", KEY_ALL_ACCESS), ERROR_SUCCESS);
    for (int i = 0; i < values.size(); ++i) {
        const std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i));
        QCOMPARE(key.writeValue(name.c_str(), values.at(i).constData(), DWORD(values.at(i).size()),
                                REG_SZ),
                 ERROR_SUCCESS);
    }
    const QString exported = m_files->filePath(QStringLiteral("exported.reg"));
    QString error;
    QVERIFY2(sim::exportRegistryFile(exported, &error), qPrintable(error));
    QVERIFY(utf16Text(readAll(exported)).contains(QLatin1String("\"v0\"=hex(1):")));

    freshMachine();
    QVERIFY2(sim::importRegistryFile(exported, &error), qPrintable(error));
    for (int i = 0; i < values.size(); ++i) {
        const std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i));
        DWORD type = 0;
        QCOMPARE(queryValue(HKEY_CURRENT_USER, u"Software\\Odd", name.c_str(), &type),
                 values.at(i));
        QCOMPARE(type, REG_SZ);
    }
}

void TestRegistryFile::badFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray header("Windows Registry Editor Version 5.00\r\n\r\n");
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\X]\r\n")
                               << QStringLiteral("does not start");
    QTest::newRow("REGEDIT4") << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n")
                              << QStringLiteral("does not start");
    QTest::newRow("value before key") << header + "\"A\"=\"b\"\r\n" << QStringLiteral("line 3");
    QTest::newRow("unknown root") << header + "[HKCU\\Software]\r\n" << QStringLiteral("line 3");
    QTest::newRow("unescaped backslash")
            << header + "[HKEY_CURRENT_USER\\X]\r\n\"P\"=\"C:\\Temp\"\r\n"
            << QStringLiteral("line 4");
    QTest::newRow("unterminated quote") << header + "[HKEY_CURRENT_USER\\X]\r\n\"P\"=\"text\r\n"
                                        << QStringLiteral("line 4");
    QTest::newRow("bad dword") << header + "[HKEY_CURRENT_USER\\X]\r\n\"D\"=dword:1234567890\r\n"
                               << QStringLiteral("line 4");
    QTest::newRow("bad hex") << header + "[HKEY_CURRENT_USER\\X]\r\n\"H\"=hex:1,zz\r\n"
                             << QStringLiteral("line 4");
    QTest::newRow("unknown data") << header + "[HKEY_CURRENT_USER\\X]\r\n\"Q\"=qword:1\r\n"
                                  << QStringLiteral("line 4");
    QTest::newRow("root deletion") << header + "[-HKEY_LOCAL_MACHINE]\r\n"
                                   << QStringLiteral("line 3");
    QTest::newRow("513 levels deep") << header + deepKeyLine(513) << QStringLiteral("512 levels");
    // 40 KB that would otherwise take a deep stack and write 800 MB.
    QTest::newRow("20000 levels deep")
            << header + deepKeyLine(20000) << QStringLiteral("line 3: the key is more than 512");
    QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFEW\0i", 5) << QStringLiteral("odd");
    QTest::newRow("not UTF-8") << QByteArray("Windows Registry Editor Version 5.00\r\n\xFF\xFF\r\n")
                               << QStringLiteral("UTF-8");
}

// A bad import names its fault and leaves the machine as it was.
void TestRegistryFile::badFileIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Kept", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QCOMPARE(key.writeValue(u"Name", u"value"), ERROR_SUCCESS);
    const QByteArray before = readAll(sim::registryFilePath());

    const QString input = m_files->filePath(QStringLiteral("bad.reg"));
    writeFile(input, bytes);
    QString error;
    QVERIFY(!sim::importRegistryFile(input, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(readAll(sim::registryFilePath()), before);
}

// The deepest key Windows allows is imported, exported and read back whole.
void TestRegistryFile::deepestKeyRoundTrips()
{
    const QString input = m_files->filePath(QStringLiteral("deep.reg"));
    writeFile(input,
              "Windows Registry Editor Version 5.00\r\n\r\n" + deepKeyLine(512)
                      + "\"Depth\"=dword:00000200\r\n");
    QString error;
    QVERIFY2(sim::importRegistryFile(input, &error), qPrintable(error));
    const QString output = m_files->filePath(QStringLiteral("out.reg"));
    QVERIFY2(sim::exportRegistryFile(output, &error), qPrintable(error));
    const QString exported = utf16Text(readAll(output));
    QCOMPARE(exported.count(QLatin1Char('[')), 512);
    QVERIFY(exported.contains(QString::fromLatin1(deepKeyLine(512).trimmed())
                              + QLatin1String("\r\n\"Depth\"=dword:00000200\r\n")));
    QFile::remove(sim::registryFilePath());
    QVERIFY2(sim::importRegistryFile(output, &error), qPrintable(error));
    QCOMPARE(utf16Text(readAll(sim::registryFilePath())), exported);
}

// Copying, clearing and destroying a tree far deeper than any file may hold
// walk it without recursion (a recursive walk overflows the stack here).
void TestRegistryFile::deepTreeNeedsNoDeepStack()
{
    QStringList path { QStringLiteral("HKEY_CURRENT_USER") };
    for (int i = 0; i < 100000; ++i)
        path.append(QStringLiteral("k"));
    auto tree = std::make_unique<sim::RegistryTree>();
    tree->create(path).setValue({ QStringLiteral("Leaf"), REG_SZ, QByteArray(2, '\0') });
    auto copy = std::make_unique<sim::RegistryTree>(*tree);
    tree.reset();
    QVERIFY(copy->find(path) && copy->find(path)->value(QStringLiteral("leaf")));
    sim::RegistryKey *top = copy->find(path.mid(0, 2));
    QVERIFY(top);
    top->clear();
    QCOMPARE(top->subKeyCount(), 0);
}

QTEST_GUILESS_MAIN(TestRegistryFile)
#include "tst_registryfile.moc"
