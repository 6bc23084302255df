#include "ui/versionannouncement.h"

#include <QtTest>

class tst_VersionAnnouncement : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void tst_VersionAnnouncement::text_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");

    const QString first = QStringLiteral("A new version <b>1.3.1</b> of <b>Quarv Software</b> is "
                                         "available.");
    // Wraps an expected sentence in the same markup as the result, because the comparison covers
    // the whole string, tags included.
    const auto centred = [](const QString &text) {
        return QStringLiteral("<center><font size='+1'>%1</font></center>").arg(text);
    };
    // Only an older installed version adds the second sentence: 1.2.0 against 1.3.1 does, while
    // 1.3.1, 2.0.0 or none at all leaves just the first.
    QTest::newRow("older installed")
            << "1.2.0" << "1.3.1"
            << centred(first + QStringLiteral("<br/>You're currently using version 1.2.0."));
    QTest::newRow("none installed") << QString() << "1.3.1" << centred(first);
    QTest::newRow("same installed") << "1.3.1" << "1.3.1" << centred(first);
    QTest::newRow("newer installed") << "2.0.0" << "1.3.1" << centred(first);
    // An empty target and 0.0.0 both count as nothing to announce.
    QTest::newRow("no target") << "1.2.0" << QString() << QString();
    QTest::newRow("zero target") << "1.2.0" << "0.0.0" << QString();
}

void tst_VersionAnnouncement::text()
{
    QFETCH(QString, installed);
    QFETCH(QString, target);
    QFETCH(QString, expected);

    QCOMPARE(versionAnnouncement(Model::Version(installed, Model::Version::Strict),
                                 Model::Version(target, Model::Version::Strict)),
             expected);
}

// No widgets are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(tst_VersionAnnouncement)
#include "tst_versionannouncement.moc"
