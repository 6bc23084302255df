/*
 * Creates shell links through the COM interfaces and reads the stored files back with the external
 * lnkinfo tool, so that the format is judged by an independent reader. saveLink drives the link
 * object from creation to Save, with ByteStream collecting the bytes in memory before they go to a
 * file. Further tests cover the COM initialisation rules, which hold per thread, and the logging
 * of SHChangeNotify. init and cleanup put one COM initialisation around each test, so a test that
 * adds its own successful one has to balance it.
 */
#include "platform/shelllink.h"
#include "tests/support/linkreader.h"
#include "tests/support/simmachine.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace platform;

namespace {

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

// The caller's stream: what the link object stores, kept in memory.
class ByteStream final : public IStream
{
public:
    // One object serves both interfaces. Other ids set the pointer to null and return
    // E_NOINTERFACE, as COM requires; no reference is added, because AddRef and Release do not
    // count.
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        *ppvObject = riid == IID_IUnknown || riid == IID_IStream ? this : nullptr;
        return *ppvObject ? S_OK : E_NOINTERFACE;
    }
    // The stream is a local variable of saveLink, so its lifetime is that of the function; a real
    // count that deletes at zero would be wrong here.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        // Appending lets Save store the link in several pieces, which end up in bytes in the order
        // written.
        bytes.append(static_cast<const char *>(pv), int(cb));
        // COM callers may pass null when they do not want the count.
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    QByteArray bytes;
};

// Creates a link the way the installer does (COM object, setters, Save into
// a stream) and writes what it stored as the file linkPath.
HRESULT saveLink(const QString &linkPath, const QString &target, const QString &description,
                 const QString &icon)
{
    ComPtr<IShellLinkW> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, link.put());
    if (FAILED(result))
        return result;
    // The temporary string lives until the end of the statement, so the pointer is valid for the
    // duration of the call.
    link->SetPath(wide(target).c_str());
    link->SetDescription(wide(description).c_str());
    // Without an icon the setter is not called at all, so the link gets no icon location instead
    // of an empty one.
    if (!icon.isEmpty())
        link->SetIconLocation(wide(icon).c_str(), 0);
    ComPtr<IPersistStream> persist;
    // A second interface of the same object: Save has to see what was set through link.
    result = link->QueryInterface(IID_IPersistStream, persist.put());
    if (FAILED(result))
        return result;
    ByteStream stream;
    result = persist->Save(&stream, TRUE);
    if (FAILED(result))
        return result;
    QFile file(linkPath);
    // A short write counts as a failure too. The file is closed when the function returns, so the
    // caller can open it straight away.
    return file.open(QIODevice::WriteOnly) && file.write(stream.bytes) == stream.bytes.size()
            ? S_OK
            : E_FAIL;
}

} // namespace

class tst_ShellLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linkReadsBack_data();
    void linkReadsBack();
    void driveFormTargetIsKept();
    void comInitialisationPerThread();
    void createInstanceNeedsComAndKnownClass();
    void changeNotificationIsRecorded();

private:
    QTemporaryDir m_dir;
};

void tst_ShellLink::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checked up front: a failure here makes Qt Test skip the test functions, instead of failing
    // each link with a less clear message.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("lnkinfo")).isEmpty(),
             "lnkinfo (Debian package liblnk-utils) is needed to read links back");
}

void tst_ShellLink::init()
{
    // S_OK and not S_FALSE is expected, which also proves that the previous test left no
    // initialisation behind on this thread.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

void tst_ShellLink::cleanup()
{
    CoUninitialize();
}

void tst_ShellLink::linkReadsBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("withIcon");

    QTest::newRow("with icon") << QStringLiteral("Quarv.exe") << QStringLiteral("Quarv") << true;
    QTest::newRow("without icon") << QStringLiteral("Quarv.exe") << QStringLiteral("Quarv")
                                  << false;
    QTest::newRow("blanks and non-ASCII") << QStringLiteral("Quarv Müller.exe")
                                          << QStringLiteral("Quarv (New) – Ünïcode") << true;
    // Windows writes no name at all then, and lnkinfo refuses an empty one.
    QTest::newRow("no description") << QStringLiteral("Quarv.exe") << QString() << true;
}

void tst_ShellLink::linkReadsBack()
{
    QFETCH(QString, fileName);
    QFETCH(QString, description);
    QFETCH(bool, withIcon);

    const QString target = QDir::toNativeSeparators(m_dir.filePath(fileName));
    // The target is created as an empty file, so the link points to something that exists.
    QFile program(target);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    const QString icon = withIcon ? m_dir.filePath(QStringLiteral("quarv.ico")) : QString();
    const QString linkPath
            = m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".lnk"));

    QCOMPARE(saveLink(QDir::toNativeSeparators(linkPath), target, description, icon), S_OK);

    QFile link(linkPath);
    QVERIFY(link.open(QIODevice::ReadOnly));
    // The link header starts with a 4-byte size and a 16-byte class id, so LinkFlags begins at 4 +
    // 16 = 20 (0x14) and ends at 0x18. Its low byte comes first and holds the bit tested below.
    const QByteArray header = link.read(0x18);
    QCOMPARE(header.size(), 0x18);
    const bool hasName = header.at(0x14) & 0x04; // LinkFlags HasName
    QCOMPARE(hasName, !description.isEmpty());

    const QMap<QString, QString> fields = readLink(linkPath);
    QCOMPARE(fields.value(QStringLiteral("Local path")), target);
    QCOMPARE(fields.value(QStringLiteral("Description")), description);
    // Presence is checked apart from the value, because value() gives an empty string for a
    // missing field and would match the empty icon.
    QCOMPARE(fields.contains(QStringLiteral("Icon location")), withIcon);
    QCOMPARE(fields.value(QStringLiteral("Icon location")), icon);
    QCOMPARE(fields.value(QStringLiteral("Icon index")), QStringLiteral("0"));
}

void tst_ShellLink::driveFormTargetIsKept()
{
    const SimMachine machine;
    QVERIFY(machine.isSeeded());
    const QString linkPath = m_dir.filePath(QStringLiteral("drive.lnk"));
    QCOMPARE(saveLink(linkPath, QStringLiteral("C:\\Program Files\\Quarv\\Quarv.exe"),
                      QStringLiteral("Quarv"), QString()),
             S_OK);
    // The link has to store the drive form itself and not the folder of the simulated machine that
    // stands behind drive C:.
    QCOMPARE(readLink(linkPath).value(QStringLiteral("Local path")),
             QStringLiteral("C:\\Program Files\\Quarv\\Quarv.exe"));
}

void tst_ShellLink::comInitialisationPerThread()
{
    // This thread is initialised (init); again in the same model is S_FALSE,
    // which still needs its own CoUninitialize.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // Balances the S_FALSE call. The RPC_E_CHANGED_MODE call below adds no initialisation, so it
    // gets no CoUninitialize, and the one from init is left for cleanup.
    CoUninitialize();
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    // Another thread has state of its own.
    HRESULT first = E_FAIL, changed = E_FAIL, afterUninitialize = E_FAIL;
    // The thread just records results, and they are compared after join: QCOMPARE returns from the
    // enclosing function, which inside the lambda would not end the test.
    std::thread other([&] {
        first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        changed = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // One call is enough, since the failed change of model did not count. The thread is then
        // uninitialised and free to choose the other model.
        CoUninitialize();
        afterUninitialize = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoUninitialize();
    });
    other.join();
    QCOMPARE(first, S_OK);
    QCOMPARE(changed, RPC_E_CHANGED_MODE);
    QCOMPARE(afterUninitialize, S_OK);
}

void tst_ShellLink::createInstanceNeedsComAndKnownClass()
{
    ComPtr<IShellLinkW> link;
    // An interface id passed as the class: a well-formed id, but no class is registered under it.
    // The QueryInterface check below does the reverse with a class id.
    QCOMPARE(CoCreateInstance(IID_IPersistStream, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.put()),
             REGDB_E_CLASSNOTREG);
    QCOMPARE(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.put()),
             S_OK);
    ComPtr<IShellLinkW> unknownInterface;
    QCOMPARE(link->QueryInterface(CLSID_ShellLink, unknownInterface.put()), E_NOINTERFACE);
    QVERIFY(!unknownInterface);

    // Starts as S_OK so that the expected error can come from nowhere but the call. The new thread
    // has not initialised COM, and the initialisation of the main thread does not cover it.
    HRESULT withoutCom = S_OK;
    std::thread other([&] {
        ComPtr<IShellLinkW> otherLink;
        withoutCom = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, otherLink.put());
    });
    other.join();
    QCOMPARE(withoutCom, CO_E_NOTINITIALIZED);
}

void tst_ShellLink::changeNotificationIsRecorded()
{
    const std::u16string path = wide(m_dir.filePath(QStringLiteral("gone.lnk")));
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);

    const QJsonObject event = lastSimEvent(QStringLiteral("SHChangeNotify"));
    QCOMPARE(event.value(QStringLiteral("eventId")).toInt(), 4);
    // SHCNF_PATHW (0x0005) combined with SHCNF_FLUSHNOWAIT (0x3000) gives 0x3005.
    QCOMPARE(event.value(QStringLiteral("flags")).toInt(), 0x3005);
    QCOMPARE(event.value(QStringLiteral("item1")).toString(),
             m_dir.filePath(QStringLiteral("gone.lnk")));
    // The null pointer has to be logged as an explicit JSON null; for a missing key the value
    // would be undefined, and isNull() would return false.
    QVERIFY(event.value(QStringLiteral("item2")).isNull());
}

QTEST_GUILESS_MAIN(tst_ShellLink)
#include "tst_shelllink.moc"
