/*
 * Checks how the account stored in the registry becomes the Authorization header of requests to
 * the setup service. Each row pairs the registry text of a simulated machine with the header
 * expected, where an empty one means that none is sent. The test asks clientAuthorization first
 * and then setupServiceRequest, which has to carry the same value over https and none over http.
 */
#include "core/clientcredentials.h"
#include "core/setupservicerequest.h"
#include "settings/settings.h"
#include "tests/support/simmachine.h"
#include "tests/support/storedpassword.h"

#include <QUrl>
#include <QtTest>

namespace {

// The values are lines of a .reg file and belong to the group line above them, so each must end
// with a line break of its own.
QByteArray connectorKey(const QByteArray &values)
{
    return "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quarv Usenet\\Quarv\\Connector]\n"
            + values;
}

// Takes user name and password already joined by a colon and encodes their UTF-8 bytes:
// "ann:secret" gives "Basic YW5uOnNlY3JldA==".
QByteArray basic(const QString &account)
{
    return "Basic " + account.toUtf8().toBase64();
}

} // namespace

// The Usenet client's stored account, as the reports to the setup service
// carry it.
class TestClientCredentials : public QObject
{
    Q_OBJECT

private slots:
    void storedAccount_data();
    void storedAccount();
};

void TestClientCredentials::storedAccount_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QByteArray>("authorization");

    using namespace StoredPassword;
    // The password is given as UTF-8 bytes, where c3 a4 is the letter U+00E4 that the expected
    // header names. It is enciphered with the key from Settings, and the checksum lets the reader
    // tell it from a plain text.
    const QString enciphered
            = stored(encipher(Settings::storedPasswordKey(), "s3cret \xc3\xa4", Checksum));
    // A stored text that looks like the client's format but fails its check:
    // it is the password as it stands.
    const QString forged = stored(QByteArray("\x03\x02garbage that fails the check"));

    QTest::newRow("no client settings") << QByteArray() << QByteArray();
    QTest::newRow("plain password")
            << connectorKey("\"Username\"=\"ann\"\n\"PasswordCrypted\"=\"secret\"\n")
            << basic(QStringLiteral("ann:secret"));
    QTest::newRow("enciphered password")
            << connectorKey("\"Username\"=\"J\xc3\xbcrgen\"\n\"PasswordCrypted\"=\""
                            + enciphered.toLatin1() + "\"\n")
            << basic(QStringLiteral("J\u00fcrgen:s3cret \u00e4"));
    QTest::newRow("forged envelope used as it stands") << connectorKey(
            "\"Username\"=\"ann\"\n\"PasswordCrypted\"=\"" + forged.toLatin1() + "\"\n")
                                                       << basic(QStringLiteral("ann:") + forged);
    // A leading @ is stored doubled, so "@@ann" has to be read as "@ann".
    QTest::newRow("escaped at sign")
            << connectorKey("\"Username\"=\"@@ann\"\n\"PasswordCrypted\"=\"@@pw\"\n")
            << basic(QStringLiteral("@ann:@pw"));
    // A name without a password, or a password without a name, makes no account, so this row and
    // the next expect no header.
    QTest::newRow("no user name") << connectorKey("\"PasswordCrypted\"=\"secret\"\n")
                                  << QByteArray();
    QTest::newRow("empty password")
            << connectorKey("\"Username\"=\"ann\"\n\"PasswordCrypted\"=\"\"\n") << QByteArray();
    // A number in place of a text does not count as a user name, though a password is there.
    QTest::newRow("user name of another type")
            << connectorKey("\"Username\"=dword:00000001\n\"PasswordCrypted\"=\"secret\"\n")
            << QByteArray();
    // The values sit one level above the Connector key and must not be picked up from there.
    QTest::newRow("values outside the group")
            << QByteArray("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Quarv Usenet\\Quarv]\n"
                          "\"Username\"=\"ann\"\n\"PasswordCrypted\"=\"secret\"\n")
            << QByteArray();
}

void TestClientCredentials::storedAccount()
{
    QFETCH(QByteArray, registry);
    QFETCH(QByteArray, authorization);
    // Set up anew for each row, before anything reads the registry, and kept until the end of the
    // function because all the calls below depend on it.
    SimMachine machine({ { QStringLiteral("registry.reg"), registry } });
    // Without this check, the rows that expect no header would pass even if the registry text had
    // never been put in place.
    QVERIFY(machine.isSeeded());

    QCOMPARE(clientAuthorization(), authorization);
    const QNetworkRequest overHttps = setupServiceRequest(
            QUrl(QStringLiteral("https://setup.example/system/api/json/setup")));
    // rawHeader returns an empty array for a header that is not set, so the rows without an
    // account fit the same comparison.
    QCOMPARE(overHttps.rawHeader("Authorization"), authorization);
    // Never in the clear, whatever is stored.
    const QNetworkRequest overHttp = setupServiceRequest(
            QUrl(QStringLiteral("http://setup.example/system/api/json/setup")));
    QVERIFY(!overHttp.hasRawHeader("Authorization"));
}

QTEST_GUILESS_MAIN(TestClientCredentials)
#include "tst_clientcredentials.moc"
