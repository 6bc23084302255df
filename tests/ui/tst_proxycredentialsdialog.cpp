/*
 * Drives the proxy login dialog with simulated keys and clicks, first on its own and then through
 * CoreManager::proxyLogin with an install window present. A question blocks its caller until it is
 * answered, so a test sets up the code that will press the buttons before it makes the call:
 * whenModal where a question must come, a polling timer where perhaps none may. The later tests
 * also depend on what the core keeps between calls, so the order of their proxyLogin calls
 * matters.
 */
#include "core/coremanager.h"
#include "resources/resources.h"
#include "tests/ui/dialogprobe.h"
#include "ui/installdialog.h"
#include "ui/proxycredentialsdialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

// Finds a control by type and object name. The names must match those given in the dialogs;
// findChild returns null when either the name or the type differs, and the callers use the result
// without a check.
template<typename Widget> Widget *part(QDialog *dialog, const char *name)
{
    return dialog->findChild<Widget *>(QLatin1String(name));
}

// Enters the text as key events instead of calling setText, so the fields handle it as typed
// input. The text is added at the cursor and nothing is cleared first, so the fields should be
// empty.
void type(QDialog *dialog, const QString &user, const QString &password)
{
    QTest::keyClicks(part<QLineEdit>(dialog, "userEdit"), user);
    QTest::keyClicks(part<QLineEdit>(dialog, "passwordEdit"), password);
}

} // namespace

// The question for a proxy's user name and password, and the install window
// that asks it.
class tst_ProxyCredentialsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test. The German row later loads its catalogue from the
    // resource path ":/i18n".
    void initTestCase() { initResources(); }

    void answers_data();
    void answers();
    void okNeedsAUserName();
    void texts_data();
    void texts();
    void installWindowAsks_data();
    void installWindowAsks();
    void tryAgainBringsACancelledQuestionBack();
};

// Column names and types must agree with the QFETCH lines in answers(). The last three rows are
// the ways of leaving the dialog that must give no login, even though both fields have been filled
// in.
void tst_ProxyCredentialsDialog::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answered");

    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Enter") << "enter" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close box") << "close" << false;
}

void tst_ProxyCredentialsDialog::answers()
{
    QFETCH(QString, action);
    QFETCH(bool, answered);

    // Has to be set up before ask(), which returns only once the dialog has been answered. The
    // action is captured by value, so the callback does not depend on the life of the local
    // variable.
    whenModal<ProxyCredentialsDialog>([action](ProxyCredentialsDialog *dialog) {
        // The colon and the blank in the password check that it comes back unchanged, neither
        // split at the colon nor cut at the blank.
        type(dialog, QStringLiteral("ann"), QStringLiteral("pa:ss word"));
        // An action that no branch names ends in close(), which is how the "close" row gets there.
        if (action == QLatin1String("ok"))
            part<QPushButton>(dialog, "okButton")->click();
        else if (action == QLatin1String("enter"))
            QTest::keyClick(part<QLineEdit>(dialog, "passwordEdit"), Qt::Key_Return);
        else if (action == QLatin1String("cancel"))
            part<QPushButton>(dialog, "cancelButton")->click();
        else if (action == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    const std::optional<ProxyLogin> login
            = ProxyCredentialsDialog::ask(nullptr, QStringLiteral("proxy:3128"), false);
    QCOMPARE(bool(login), answered);
    // An empty optional must not be dereferenced, so the fields are compared only in the rows that
    // expect an answer.
    if (answered) {
        QCOMPARE(login->user, QStringLiteral("ann"));
        QCOMPARE(login->password, QStringLiteral("pa:ss word"));
    }
}

// Follows the state of the OK button through the input: disabled when empty, still disabled with
// only a password, enabled after a single letter of user name. The dialog is never shown; the key
// events go straight to its fields.
void tst_ProxyCredentialsDialog::okNeedsAUserName()
{
    ProxyCredentialsDialog dialog(QStringLiteral("proxy:3128"), false);
    auto *ok = part<QPushButton>(&dialog, "okButton");
    auto *password = part<QLineEdit>(&dialog, "passwordEdit");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(password, QStringLiteral("secret"));
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(part<QLineEdit>(&dialog, "userEdit"), QStringLiteral("a"));
    QVERIFY(ok->isEnabled());
}

void tst_ProxyCredentialsDialog::texts_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Markup in the proxy's name makes a difference visible: were the label to read it as rich
    // text, the tags would vanish from the window.
    const QString proxy = QStringLiteral("<b>proxy</b>:3128");
    QTest::newRow("first")
            << false << false << QStringLiteral("Proxy Login")
            << QStringLiteral("The proxy server %1 needs a user name and password.").arg(proxy);
    QTest::newRow("refused") << false << true << QStringLiteral("Proxy Login")
                             << QStringLiteral("The proxy server %1 did not accept the user name "
                                               "and password. Please enter them again.")
                                        .arg(proxy);
    QTest::newRow("German") << true << false << QStringLiteral("Proxy-Anmeldung")
                            << QStringLiteral("Der Proxy-Server %1 benötigt einen Benutzernamen "
                                              "und ein Passwort.")
                                       .arg(proxy);
}

// The proxy's name comes from the system's settings and is shown as text.
void tst_ProxyCredentialsDialog::texts()
{
    QFETCH(bool, german);
    QFETCH(bool, refused);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // Must be loaded and installed before the dialog is constructed, because the constructor is
    // the only code that runs while the catalogue is in place.
    QTranslator catalogue;
    if (german) {
        QVERIFY(catalogue.load(QStringLiteral(":/i18n/core_de.qm")));
        QCoreApplication::installTranslator(&catalogue);
    }
    ProxyCredentialsDialog dialog(QStringLiteral("<b>proxy</b>:3128"), refused);
    // Removed before the first comparison, since a failing QCOMPARE leaves the function at once.
    // In the English rows the translator was never installed, and removing it changes nothing.
    QCoreApplication::removeTranslator(&catalogue);
    QCOMPARE(dialog.windowTitle(), title);
    auto *label = part<QLabel>(&dialog, "textLabel");
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void tst_ProxyCredentialsDialog::installWindowAsks_data()
{
    QTest::addColumn<bool>("force");

    QTest::newRow("started by the user") << false;
    QTest::newRow("unattended (-force)") << true;
}

// Runs the same request with and without force: without it the window must ask and the typed login
// must come back, with it the call must return empty and no dialog may appear.
void tst_ProxyCredentialsDialog::installWindowAsks()
{
    QFETCH(bool, force);

    CoreManager core(RunMode::Install);
    core.setForce(force);
    // On the heap because WA_DeleteOnClose makes the window delete itself; a window on the stack
    // would be destroyed twice. The core is declared first and outlives it.
    auto *window = new InstallDialog(&core);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Watches for the question only while this test runs: unattended, none
    // may come.
    bool asked = false;
    QTimer watch;
    // Fires inside the event loop that runs while the question is open, finds the dialog as the
    // active modal widget and answers it. A tick without such a dialog does nothing, so the
    // unattended row passes through untouched.
    connect(&watch, &QTimer::timeout, [&asked, window] {
        auto *dialog = qobject_cast<ProxyCredentialsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        // The question must belong to the install window, not stand alone. A failing QCOMPARE here
        // leaves only the lambda, not the test function.
        QCOMPARE(dialog->parentWidget(), window);
        type(dialog, QStringLiteral("ann"), QStringLiteral("secret"));
        part<QPushButton>(dialog, "okButton")->click();
    });
    watch.start(10);
    const std::optional<ProxyLogin> login = core.proxyLogin(QStringLiteral("proxy:3128"), {});
    QCOMPARE(asked, !force);
    QCOMPARE(bool(login), !force);
    if (login)
        QCOMPARE(login->password, QStringLiteral("secret"));

    // Once the window has gone, nobody is asked.
    window->close();
    // Deletion on close is deferred to the event loop, so the check is repeated until it holds.
    // The pointer is only compared with the list, never followed, and may therefore dangle.
    QTRY_VERIFY(!QApplication::topLevelWidgets().contains(window));
    // Another proxy name, so that a login kept for proxy:3128 cannot decide the result.
    QVERIFY(!core.proxyLogin(QStringLiteral("other:8080"), {}));
}

// A cancelled question is remembered: the second call for the same proxy returns empty without a
// dialog, so the counter stays at 1. After the retry link is activated the next call asks again
// and the counter reaches 2.
void tst_ProxyCredentialsDialog::tryAgainBringsACancelledQuestionBack()
{
    CoreManager core(RunMode::Install);
    InstallDialog window(&core);
    int asked = 0;
    const auto cancel = [&asked](ProxyCredentialsDialog *dialog) {
        ++asked;
        part<QPushButton>(dialog, "cancelButton")->click();
    };
    whenModal<ProxyCredentialsDialog>(cancel);
    QVERIFY(!core.proxyLogin(QStringLiteral("proxy:3128"), {}));
    QVERIFY(!core.proxyLogin(QStringLiteral("proxy:3128"), {}));
    QCOMPARE(asked, 1);

    // Emits the label's signal directly, as a click on the link would, so the window need not be
    // shown.
    emit window.findChild<QLabel *>(QStringLiteral("retryLabel"))
            ->linkActivated(QStringLiteral("#retry"));
    whenModal<ProxyCredentialsDialog>(cancel);
    QVERIFY(!core.proxyLogin(QStringLiteral("proxy:3128"), {}));
    QCOMPARE(asked, 2);
}

QTEST_MAIN(tst_ProxyCredentialsDialog)
#include "tst_proxycredentialsdialog.moc"
