/*
 * Builds the dialog over a simulated machine, compares its rows with what that machine should
 * report, and then ends the dialog in four ways. Each row's JSON goes into a SimMachine as
 * machine.json, and the dialog is built and read while that object lives. The closing test runs
 * the dialog's own event loop, so the action that ends it has to be queued before the loop starts.
 */
#include "tests/support/simmachine.h"
#include "ui/aboutdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSslSocket>
#include <QtTest>

namespace {

// The rows as shown: "name value".
QStringList rows(AboutDialog &dialog)
{
    QStringList shown;
    auto *form = dialog.findChild<QFormLayout *>();
    for (int row = 0; row < form->rowCount(); ++row) {
        // Both cells of a row must hold a QLabel, since the cast gives null for any other widget.
        auto *name = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        auto *value = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        shown.append(name->text() + QLatin1Char(' ') + value->text());
    }
    return shown;
}

} // namespace

class tst_AboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void endsWith_data();
    void endsWith();
};

void tst_AboutDialog::rows_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("expected"); // the first four rows

    // An empty object leaves the simulated machine at its defaults, which the expected text spells
    // out.
    QTest::newRow("x86_64") << QByteArray("{}")
                            << "Native arch: x86_64\nNative bitness: 64\nProcess arch: x86\n"
                               "System version: 10.0.19045";
    QTest::newRow("arm64, Windows 11")
            << QByteArray(R"({"version": "10.0.22631",
                              "isWow64Process2": {"nativeMachine": "arm64"}})")
            << "Native arch: arm64\nNative bitness: 64\nProcess arch: x86\n"
               "System version: 10.0.22631";
    // With a null version, each of the three numbers shows as -1.
    QTest::newRow("32-bit, version unreadable")
            << QByteArray(R"({"version": null, "isWow64Process2": {"nativeMachine": "x86"},
                              "isWow64Process": {"wow64": false}})")
            << "Native arch: x86\nNative bitness: 32\nProcess arch: x86\n"
               "System version: -1.-1.-1";
}

void tst_AboutDialog::rows()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, expected);

    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    AboutDialog dialog;
    // The leading :: picks the free function; plain rows would be this slot.
    const QStringList shown = ::rows(dialog);
    QCOMPARE(shown.size(), 5);
    QCOMPARE(shown.mid(0, 4).join(QLatin1Char('\n')), expected);
    // This row depends on the TLS library of the machine running the test, so it is compared with
    // Qt's own answer and not with a fixed text.
    QCOMPARE(shown.at(4),
             QStringLiteral("TLS Backend: ") + QSslSocket::sslLibraryVersionString());
    // Without this, an empty version on both sides would satisfy the comparison above.
    QVERIFY(!QSslSocket::sslLibraryVersionString().isEmpty());
    QVERIFY(dialog.windowTitle().isEmpty());
}

void tst_AboutDialog::endsWith_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void tst_AboutDialog::endsWith()
{
    QFETCH(QString, how);

    AboutDialog dialog;
    // A zero timer fires once an event loop runs, here the one inside exec().
    QTimer::singleShot(0, &dialog, [&] {
        if (how == QLatin1String("ok"))
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        else if (how == QLatin1String("enter"))
            QTest::keyClick(&dialog, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    dialog.exec(); // returns, or the test times out
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(tst_AboutDialog)
#include "tst_aboutdialog.moc"
