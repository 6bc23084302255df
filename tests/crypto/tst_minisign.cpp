#include "signing/blake2b.h"
#include "crypto/minisign.h"
#include "signing/minisignsigning.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The signed message. The file package.json holds the same bytes.
const QByteArray manifest = QByteArrayLiteral("{\n    \"app_name\": \"Quarv\"\n}\n");
const QByteArray betaManifest = QByteArrayLiteral("{\n    \"app_name\": \"Quarv Beta\"\n}\n");

// A write that stops short counts as a failure, since a signature over part of the bytes would
// mislead.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs Debian's minisign; its output when it succeeded, else nothing.
std::optional<QByteArray> minisign(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    // With its input closed, minisign cannot sit waiting for a password; a prompt meets the end of
    // the input.
    process.closeWriteChannel();
    // False as well when the program could not be started, for instance because it is not
    // installed.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("minisign did not finish");
        return std::nullopt;
    }
    const QByteArray output = process.readAll();
    if (process.exitCode() != 0) {
        qWarning("minisign: %s", output.constData());
        return std::nullopt;
    }
    return output;
}

// The signature file with the bytes of its second or fourth line changed.
QByteArray withLine(const QByteArray &signature, int line,
                    const std::function<void(QByteArray &)> &change)
{
    QList<QByteArray> lines = signature.split('\n');
    QByteArray data = QByteArray::fromBase64(lines.at(line));
    change(data);
    lines[line] = data.toBase64();
    return lines.join('\n');
}

// Changes the comment without signing anew, so the global signature no longer fits.
QByteArray withTrustedComment(const QByteArray &signature, const QByteArray &comment)
{
    QList<QByteArray> lines = signature.split('\n');
    lines[2] = "trusted comment: " + comment;
    return lines.join('\n');
}

} // namespace

class tst_Minisign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void minisignSignsWeVerify_data();
    void minisignSignsWeVerify();
    void weSignMinisignVerifies();
    void badSignatures_data();
    void badSignatures();
    void twoKeysForAKeyChange();
    void secretKeys_data();
    void secretKeys();
    void publicKeyLists();
    void blake2b_data();
    void blake2b();
    void minisignSignsWithOurKey();

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    Minisign::PublicKey m_minisignKey; // made by minisign -G -W
    Minisign::SecretKey m_ownKey; // made here
    // Never in a list of trusted keys, so its signatures must be refused.
    Minisign::SecretKey m_otherKey;
};

void tst_Minisign::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // -G makes a key pair and -W leaves the secret key without a password, so signing needs no
    // input.
    QVERIFY(minisign({ QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                       path(QStringLiteral("minisign.pub")), QStringLiteral("-s"),
                       path(QStringLiteral("minisign.key")) }));
    const auto minisignKey
            = Minisign::parsePublicKey(readFile(path(QStringLiteral("minisign.pub"))));
    QVERIFY(minisignKey);
    m_minisignKey = *minisignKey;
    const auto ownKey = Minisign::newSecretKey();
    const auto otherKey = Minisign::newSecretKey();
    QVERIFY(ownKey && otherKey);
    // Tests that tell the keys apart by id or by signature rest on this difference.
    QVERIFY(ownKey->keyId != otherKey->keyId && ownKey->seed != otherKey->seed);
    m_ownKey = *ownKey;
    m_otherKey = *otherKey;
    QVERIFY(writeFile(path(QStringLiteral("package.json")), manifest));
}

// minisign signs prehashed by default; "-l" makes the legacy form.
void tst_Minisign::minisignSignsWeVerify_data()
{
    QTest::addColumn<QStringList>("options");
    // The two bytes that open the decoded signature line: "ED" for a prehashed message, "Ed" for
    // the legacy form.
    QTest::addColumn<QByteArray>("algorithm");

    QTest::newRow("prehashed") << QStringList() << QByteArray("ED");
    QTest::newRow("legacy") << QStringList { QStringLiteral("-l") } << QByteArray("Ed");
}

void tst_Minisign::minisignSignsWeVerify()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, algorithm);

    // The name minisign chooses when none is given: the message file's name plus ".minisig".
    const QString signaturePath = path(QStringLiteral("package.json.minisig"));
    QVERIFY(minisign(QStringList { QStringLiteral("-S"), QStringLiteral("-s"),
                                   path(QStringLiteral("minisign.key")), QStringLiteral("-m"),
                                   path(QStringLiteral("package.json")), QStringLiteral("-t"),
                                   QStringLiteral("release 2.0.0") }
                     + options));
    const QByteArray signature = readFile(signaturePath);
    // Confirms that minisign really used the form the row is about. value(1) gives an empty array
    // if the line is absent, so the comparison fails without a crash.
    QCOMPARE(QByteArray::fromBase64(signature.split('\n').value(1)).left(2), algorithm);

    const Minisign::Verification verification
            = Minisign::verify(manifest, signature, { m_minisignKey });
    QCOMPARE(int(verification.verdict), int(Minisign::Verdict::Verified));
    QCOMPARE(verification.trustedComment, QStringLiteral("release 2.0.0"));
    // One added space must spoil the signature.
    QCOMPARE(int(Minisign::verify(manifest + ' ', signature, { m_minisignKey }).verdict),
             int(Minisign::Verdict::BadSignature));
}

void tst_Minisign::weSignMinisignVerifies()
{
    const QString publicKeyPath = path(QStringLiteral("own.pub"));
    const QString signaturePath = path(QStringLiteral("own.minisig"));
    QVERIFY(writeFile(publicKeyPath, Minisign::publicKeyFile(Minisign::publicKeyOf(m_ownKey))));
    QVERIFY(writeFile(signaturePath,
                      Minisign::sign(manifest, m_ownKey, QStringLiteral("timestamp:1\tfile:x"))));
    // With -V, -H accepts only prehashed signatures, so this also checks which form sign() writes.
    const auto output = minisign({ QStringLiteral("-V"), QStringLiteral("-H"), QStringLiteral("-p"),
                                   publicKeyPath, QStringLiteral("-x"), signaturePath,
                                   QStringLiteral("-m"), path(QStringLiteral("package.json")) });
    // Checked before the output is used, as it has no value when minisign failed.
    QVERIFY(output);
    QVERIFY2(output->contains("Trusted comment: timestamp:1\tfile:x"), output->constData());
    // The key as text, as a build setting holds it, works as well.
    QVERIFY(minisign(
            { QStringLiteral("-V"), QStringLiteral("-P"),
              QString::fromLatin1(Minisign::publicKeyText(Minisign::publicKeyOf(m_ownKey))),
              QStringLiteral("-x"), signaturePath, QStringLiteral("-m"),
              path(QStringLiteral("package.json")) }));
}

void tst_Minisign::badSignatures_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("verdict");

    const QByteArray good = Minisign::sign(manifest, m_ownKey, QStringLiteral("comment"));
    QByteArray flippedManifest = manifest;
    // Byte 5 is the last space of the indent; flipping its lowest bit turns 0x20 into 0x21, an
    // exclamation mark.
    flippedManifest[5] = char(flippedManifest.at(5) ^ 1);
    // A foreign key that carries the trusted key's id. The lookup by id finds a key, so only the
    // signature check itself can refuse it.
    Minisign::SecretKey impostor = m_otherKey;
    impostor.keyId = m_ownKey.keyId;

    const int malformed = int(Minisign::Verdict::Malformed);
    const int unknownKey = int(Minisign::Verdict::UnknownKey);
    const int bad = int(Minisign::Verdict::BadSignature);
    QTest::newRow("good") << manifest << good << int(Minisign::Verdict::Verified);
    QTest::newRow("flipped byte in the manifest") << flippedManifest << good << bad;
    // The decoded line has 2 bytes of algorithm, 8 of key id and 64 of signature. Byte 40 lies in
    // the signature, so the key is still found and the verdict is a bad signature.
    QTest::newRow("flipped byte in the signature")
            << manifest << withLine(good, 1, [](QByteArray &data) { data[40] = char(~data[40]); })
            << bad;
    // Here the id is foreign too, so no key is found and the signature is not judged.
    QTest::newRow("other key") << manifest
                               << Minisign::sign(manifest, m_otherKey, QStringLiteral("comment"))
                               << unknownKey;
    QTest::newRow("other key under the trusted key's id")
            << manifest << Minisign::sign(manifest, impostor, QStringLiteral("comment")) << bad;
    QTest::newRow("signature of the other manifest")
            << manifest << Minisign::sign(betaManifest, m_ownKey, QStringLiteral("comment")) << bad;
    QTest::newRow("truncated file")
            << manifest << good.left(good.indexOf("trusted comment")) << malformed;
    // 73 bytes in place of 74: refused for its form, before any key is looked up.
    QTest::newRow("signature cut short")
            << manifest << withLine(good, 1, [](QByteArray &data) { data.chop(1); }) << malformed;
    // The tag becomes "EX", which is neither of the two known forms.
    QTest::newRow("wrong algorithm tag")
            << manifest << withLine(good, 1, [](QByteArray &data) { data[1] = 'X'; }) << malformed;
    QTest::newRow("missing file") << manifest << QByteArray() << malformed;
    QTest::newRow("not base64") << manifest << QByteArray(good).replace(80, 1, "!") << malformed;
    // The manifest's own signature is still good. Only the global signature covers the trusted
    // comment, hence the separate verdict.
    QTest::newRow("changed trusted comment") << manifest << withTrustedComment(good, "comment2")
                                             << int(Minisign::Verdict::BadGlobalSignature);
    QTest::newRow("flipped byte in the global signature")
            << manifest << withLine(good, 3, [](QByteArray &data) { data[0] = char(~data[0]); })
            << int(Minisign::Verdict::BadGlobalSignature);
}

void tst_Minisign::badSignatures()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(int, verdict);

    const Minisign::Verification verification
            = Minisign::verify(message, signature, { Minisign::publicKeyOf(m_ownKey) });
    QCOMPARE(int(verification.verdict), verdict);
    // A reason is given exactly when the signature is refused.
    QCOMPARE(verification.reason.isEmpty(), verdict == int(Minisign::Verdict::Verified));
}

// Old and new key are both trusted while installers change over; the key id
// picks the key, and a third key is still refused.
void tst_Minisign::twoKeysForAKeyChange()
{
    const QList<Minisign::PublicKey> keys { Minisign::publicKeyOf(m_ownKey), m_minisignKey };
    const QByteArray signedByOld = Minisign::sign(manifest, m_ownKey, QStringLiteral("old"));
    // Signs anew, replacing any signature file that an earlier test left in the folder.
    QVERIFY(minisign({ QStringLiteral("-S"), QStringLiteral("-s"),
                       path(QStringLiteral("minisign.key")), QStringLiteral("-m"),
                       path(QStringLiteral("package.json")) }));
    const QByteArray signedByNew = readFile(path(QStringLiteral("package.json.minisig")));
    const QByteArray signedByOther = Minisign::sign(manifest, m_otherKey, QStringLiteral("x"));

    QCOMPARE(int(Minisign::verify(manifest, signedByOld, keys).verdict),
             int(Minisign::Verdict::Verified));
    QCOMPARE(int(Minisign::verify(manifest, signedByNew, keys).verdict),
             int(Minisign::Verdict::Verified));
    QCOMPARE(int(Minisign::verify(manifest, signedByOther, keys).verdict),
             int(Minisign::Verdict::UnknownKey));
    // Once the old key is withdrawn, its signatures no longer count.
    QCOMPARE(int(Minisign::verify(manifest, signedByOld, { m_minisignKey }).verdict),
             int(Minisign::Verdict::UnknownKey));
}

void tst_Minisign::secretKeys_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    const QByteArray minisignKey = readFile(path(QStringLiteral("minisign.key")));
    const QByteArray ownKey = Minisign::secretKeyFile(m_ownKey);
    QTest::newRow("own") << ownKey << QString();
    QTest::newRow("minisign -W") << minisignKey << QString();
    QTest::newRow("minisign with a password")
            << withLine(minisignKey, 1, [](QByteArray &data) { data.replace(2, 2, "Sc"); })
            << QStringLiteral("encrypted");
    // A byte of the seed changed: the public half no longer belongs to it.
    QTest::newRow("damaged") << withLine(ownKey, 1, [](QByteArray &data) {
        data[64] = char(~data[64]);
    }) << QStringLiteral("damaged");
    QTest::newRow("public key") << Minisign::publicKeyFile(m_minisignKey)
                                << QStringLiteral("not a secret key");
    QTest::newRow("minisign checksum wrong")
            << withLine(ownKey, 1, [](QByteArray &data) { data[data.size() - 1] = char(~data[data.size() - 1]); })
            << QStringLiteral("damaged");
    // Keys that quarv-publish made before it wrote minisign's format may be
    // the ones installers trust; they still sign.
    QTest::newRow("earlier quarv-publish format")
            << "untrusted comment: quarv-publish secret key\n"
                    + (QByteArrayLiteral("Ed") + m_otherKey.keyId + m_otherKey.seed
                       + m_otherKey.publicKey)
                              .toBase64()
                    + '\n'
            << QString();
}

// A key that loads signs what minisign then verifies with its public key.
void tst_Minisign::secretKeys()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    QString problem;
    const std::optional<Minisign::SecretKey> key = Minisign::parseSecretKey(file, &problem);
    // A key comes back exactly when the row expects no error text.
    QCOMPARE(key.has_value(), error.isEmpty());
    // The row holds only a part of the message, so the wording around it may change.
    QVERIFY2(problem.contains(error), qPrintable(problem));
    if (!key)
        return;
    const QString publicKeyPath = path(QStringLiteral("loaded.pub"));
    const QString signaturePath = path(QStringLiteral("loaded.minisig"));
    // The public key is derived from the loaded secret key, so minisign's approval shows that the
    // seed and the key id were both read correctly.
    QVERIFY(writeFile(publicKeyPath, Minisign::publicKeyFile(Minisign::publicKeyOf(*key))));
    QVERIFY(writeFile(signaturePath, Minisign::sign(manifest, *key, QStringLiteral("c"))));
    QVERIFY(minisign({ QStringLiteral("-V"), QStringLiteral("-p"), publicKeyPath,
                       QStringLiteral("-x"), signaturePath, QStringLiteral("-m"),
                       path(QStringLiteral("package.json")) }));
}

// RFC 7693's vector and Python's hashlib for the rest: across a block's
// end, exactly one block, the empty message.
void tst_Minisign::blake2b_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("digest");

    QByteArray counting;
    for (int i = 0; i < 256; ++i)
        counting.append(char(i));
    QTest::newRow("abc, 64 bytes")
            << QByteArray("abc") << 64
            << QByteArray("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5"
                          "392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    QTest::newRow("abc, 32 bytes")
            << QByteArray("abc") << 32
            << QByteArray("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    QTest::newRow("one block") << counting.left(128) << 32
                               << QByteArray("c3582f71ebb2be66fa5dd750f80baae97554f3b015663c8be377cf"
                                             "cb2488c1d1");
    QTest::newRow("one byte over a block")
            << counting.left(129) << 32
            << QByteArray("f7f3c46ba2564ff4c4c162da1f5b605f9f1c4aa6a20652a9f9a337c1a2f5b9c9");
    QTest::newRow("200 bytes") << counting.left(200) << 32
                               << QByteArray("63c3d97a9f8894d5e043a707b0fee7f7ec4c049a23bbf1079df20b"
                                             "4165f9e22d");
    QTest::newRow("empty") << QByteArray() << 32
                           << QByteArray("0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cd"
                                         "f12fe3a8");
    QTest::newRow("no such size") << QByteArray("abc") << 65 << QByteArray();
}

void tst_Minisign::blake2b()
{
    QFETCH(QByteArray, message);
    QFETCH(int, size);
    QFETCH(QByteArray, digest);

    QCOMPARE(Crypto::blake2b(message, size).toHex(), digest);
}

// The secret key file we write is minisign's own: minisign signs with it,
// and both minisign and we verify the signature.
void tst_Minisign::minisignSignsWithOurKey()
{
    const QString keyPath = path(QStringLiteral("ours.key"));
    QVERIFY(writeFile(keyPath, Minisign::secretKeyFile(m_ownKey)));
    const QString publicKeyPath = path(QStringLiteral("ours.pub"));
    QVERIFY(writeFile(publicKeyPath, Minisign::publicKeyFile(Minisign::publicKeyOf(m_ownKey))));
    const QString signaturePath = path(QStringLiteral("ours.minisig"));
    QVERIFY(minisign({ QStringLiteral("-S"), QStringLiteral("-s"), keyPath, QStringLiteral("-m"),
                       path(QStringLiteral("package.json")), QStringLiteral("-x"), signaturePath,
                       QStringLiteral("-t"), QStringLiteral("by minisign") }));
    QCOMPARE(int(Minisign::verify(manifest, readFile(signaturePath),
                                  { Minisign::publicKeyOf(m_ownKey) })
                         .verdict),
             int(Minisign::Verdict::Verified));
    QVERIFY(minisign({ QStringLiteral("-V"), QStringLiteral("-p"), publicKeyPath,
                       QStringLiteral("-x"), signaturePath, QStringLiteral("-m"),
                       path(QStringLiteral("package.json")) }));
}

void tst_Minisign::publicKeyLists()
{
    const QString own
            = QString::fromLatin1(Minisign::publicKeyText(Minisign::publicKeyOf(m_ownKey)));
    const QString other = QString::fromLatin1(Minisign::publicKeyText(m_minisignKey));
    QStringList invalid;
    // Spaces, a semicolon, a comma and a line break all separate entries, and several in a row
    // make no empty entry.
    const QList<Minisign::PublicKey> keys = Minisign::parsePublicKeys(
            QStringLiteral(" %1;%2,\nRWQnot-a-key  %1").arg(own, other), &invalid);
    // The first key is in the list twice and is kept twice: own, other, own. The bad entry is
    // reported and does not stop the reading.
    QCOMPARE(keys.size(), 3);
    QCOMPARE(keys.at(0).keyId, m_ownKey.keyId);
    QCOMPARE(keys.at(1).keyId, m_minisignKey.keyId);
    QCOMPARE(invalid, QStringList { QStringLiteral("RWQnot-a-key") });
    // Eight bytes of key id make 16 hexadecimal digits, with leading zeros kept.
    QCOMPARE(Minisign::keyIdText(m_minisignKey.keyId).size(), 16);
    // minisign prints the same number without its leading zeros (one key in
    // sixteen has one).
    QByteArray printed = Minisign::keyIdText(m_minisignKey.keyId).toLatin1();
    // Stops at one digit, so an id of zero would still leave "0".
    while (printed.size() > 1 && printed.startsWith('0'))
        printed.remove(0, 1);
    // The line end in the search text makes sure that the whole number matches, not just its first
    // digits.
    QVERIFY(readFile(path(QStringLiteral("minisign.pub")))
                    .contains("minisign public key " + printed + '\n'));
}

QTEST_GUILESS_MAIN(tst_Minisign)
#include "tst_minisign.moc"
