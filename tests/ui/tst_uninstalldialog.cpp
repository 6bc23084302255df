#include "core/coremanager.h"
#include "engine/installermanager.h"
#include "resources/resources.h"
#include "tests/ui/dialogprobe.h"
#include "ui/uninstalldialog.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QTranslator>
#include <QtTest>

namespace {

// The window is expected to hold one button box, as findChild takes the first it meets.
// QDialogButtonBox::button returns null for a standard button the box does not have.
QPushButton *button(UninstallDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox *>()->button(which);
}

} // namespace

class tst_UninstallDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void asks();
    void enterMeansNo();
    void enterPressesTheFocusedButton();
    void removing();
    void finished();
    void keyboardOnly();
    void german();
};

// Checks the state before any decision: Yes and No are offered, Close is hidden, and No is both
// the default and the focused button, so a stray key does not start a removal.
void tst_UninstallDialog::asks()
{
    CoreManager core(RunMode::Remove);
    UninstallDialog dialog(&core);
    dialog.show();
    // Focus is given only to an active window; without this wait focusWidget() could still be null
    // at the last check.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    DialogProbe probe{ &dialog };

    QCOMPARE(probe.page(), QStringLiteral("welcomePage"));
    QCOMPARE(probe.infoText(),
             QStringLiteral("Are you sure you want to delete Quarv Software and all of it's "
                            "components?"));
    QVERIFY(button(dialog, QDialogButtonBox::Yes)->isVisible());
    QVERIFY(button(dialog, QDialogButtonBox::No)->isVisible());
    QVERIFY(!button(dialog, QDialogButtonBox::Close)->isVisible());
    QVERIFY(button(dialog, QDialogButtonBox::No)->isDefault());
    QVERIFY(!button(dialog, QDialogButtonBox::Yes)->isDefault());
    QCOMPARE(QApplication::focusWidget(), button(dialog, QDialogButtonBox::No));
}

void tst_UninstallDialog::enterMeansNo()
{
    CoreManager core(RunMode::Remove);
    // The window deletes itself on closing, so it lives on the heap, and the QPointer becomes null
    // when that happens.
    QPointer<UninstallDialog> dialog = new UninstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Sent to the dialog, not to a button, so it takes QDialog's own handling of Enter, which
    // clicks the default button.
    QTest::keyClick(dialog, Qt::Key_Return);
    // The deletion happens later in the event loop, so the condition is polled instead of being
    // checked once.
    QTRY_VERIFY(dialog.isNull());
}

// On Windows Enter presses the button that has the focus: Tab to Yes and
// Enter removes; back on No, Enter keeps the application again.
void tst_UninstallDialog::enterPressesTheFocusedButton()
{
    CoreManager core(RunMode::Remove);
    UninstallDialog dialog(&core);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QPushButton *yes = button(dialog, QDialogButtonBox::Yes);
    QPushButton *no = button(dialog, QDialogButtonBox::No);
    QCOMPARE(QApplication::focusWidget(), no);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), yes);
    QVERIFY(yes->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), no);
    QVERIFY(no->isDefault());
    QVERIFY(!yes->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), yes);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!dialog.findChild<QDialogButtonBox *>()->isEnabled()); // removing
    QVERIFY(dialog.isVisible());
}

// After Yes nothing can be pressed until the engine is done; progress and
// errors show through the frame.
void tst_UninstallDialog::removing()
{
    CoreManager core(RunMode::Remove);
    UninstallDialog dialog(&core);
    dialog.show();
    DialogProbe probe{ &dialog };
    button(dialog, QDialogButtonBox::Yes)->click();
    QVERIFY(!dialog.findChild<QDialogButtonBox *>()->isEnabled());
    QVERIFY(dialog.isVisible());

    emit core.installerManager()->statusMessage(QStringLiteral("Removing shortcut Quarv"));
    QCOMPARE(probe.page(), QStringLiteral("progressPage"));
    emit core.installerManager()->failed({ InstallerError::Kind::NoUninstallInformation, 0, {} });
    QCOMPARE(probe.page(), QStringLiteral("messagePage"));
    QVERIFY(!probe.shown("retryLabel"));
    QVERIFY(!dialog.findChild<QDialogButtonBox *>()->isEnabled());
}

// The uninstalled() signal enables the box again and swaps its buttons: Yes and No disappear and
// Close takes their place, next to the closing message. Clicking Close must then end the window's
// life.
void tst_UninstallDialog::finished()
{
    CoreManager core(RunMode::Remove);
    QPointer<UninstallDialog> dialog = new UninstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    DialogProbe probe{ dialog };
    button(*dialog, QDialogButtonBox::Yes)->click();
    emit core.installerManager()->uninstalled();

    // The box must be enabled again as well as showing Close, since a visible button in a disabled
    // box could not be clicked.
    QVERIFY(dialog->findChild<QDialogButtonBox *>()->isEnabled());
    QVERIFY(!button(*dialog, QDialogButtonBox::Yes)->isVisible());
    QVERIFY(!button(*dialog, QDialogButtonBox::No)->isVisible());
    QVERIFY(button(*dialog, QDialogButtonBox::Close)->isVisible());
    QCOMPARE(probe.page(), QStringLiteral("messagePage"));
    QCOMPARE(probe.messageText(), QStringLiteral("Finished.<br/>You may close this window now."));
    QCOMPARE(probe.bannerColour("messageAlert"), QColor("#dff0d8"));

    button(*dialog, QDialogButtonBox::Close)->click();
    QTRY_VERIFY(dialog.isNull());
}

// Everything by keys: Tab from No to Yes, Space removes, Enter closes the
// finished window; every control that shows tells a screen reader its name.
void tst_UninstallDialog::keyboardOnly()
{
    CoreManager core(RunMode::Remove);
    QPointer<UninstallDialog> dialog = new UninstallDialog(&core);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    DialogProbe probe { dialog };
    QCOMPARE(probe.unnamed(), QStringList());
    QPushButton *yes = button(*dialog, QDialogButtonBox::Yes);
    // Tab is sent to whichever control has the focus at that moment, because each press moves it.
    // The limit of three presses ends the loop when Yes cannot be reached, and the comparison
    // after it then fails.
    for (int tabs = 0; tabs < 3 && QApplication::focusWidget() != yes; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), yes);
    // Space presses the button that has the focus, whereas Enter before this point would mean No.
    QTest::keyClick(yes, Qt::Key_Space);
    QVERIFY(!dialog->findChild<QDialogButtonBox *>()->isEnabled()); // removing

    emit core.installerManager()->uninstalled();
    // Asked a second time because other controls are showing now, among them Close.
    QCOMPARE(probe.unnamed(), QStringList());
    // The focus was on Yes, which is hidden by now. It has to move to Close, or the Enter that
    // follows would not reach a usable button.
    QCOMPARE(QApplication::focusWidget(), button(*dialog, QDialogButtonBox::Close));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(dialog.isNull());
}

void tst_UninstallDialog::german()
{
    QTranslator german;
    QVERIFY(german.load(QStringLiteral(":/i18n/core_de.qm")));
    // Two catalogues are needed: the window's own sentences come from one, the captions of the
    // standard buttons, such as "&Nein", from Qt's. Qt searches the one installed last first, so
    // the program's own texts take precedence.
    QTranslator qtbase;
    QVERIFY(qtbase.load(QStringLiteral(":/i18n/qtbase_de.qm")));
    QCoreApplication::installTranslator(&qtbase);
    QCoreApplication::installTranslator(&german);

    // Created after both translators are installed, so the texts made during construction are
    // already German.
    CoreManager core(RunMode::Remove);
    UninstallDialog dialog(&core);
    DialogProbe probe{ &dialog };
    QCOMPARE(probe.infoText(),
             QStringLiteral("Willst du Quarv Software und allei seine Komponenten wirklich "
                            "löschen?"));
    QCOMPARE(button(dialog, QDialogButtonBox::No)->text(), QStringLiteral("&Nein"));
    // Yes was never pressed here; the signal alone brings up the closing message.
    emit core.installerManager()->uninstalled();
    QCOMPARE(probe.messageText(),
             QStringLiteral("Fertig!<br/>Du kannst das Fenster nun schließen."));

    // Both translators are taken out while they still exist, so other tests would not run in
    // German.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::removeTranslator(&qtbase);
}

QTEST_MAIN(tst_UninstallDialog)
#include "tst_uninstalldialog.moc"
