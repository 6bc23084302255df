#include "resources/resources.h"
#include "tests/support/whenmodal.h"
#include "ui/elevationdialog.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

struct Seen
{
    QString title;
    QString text;
    bool iconShown = false;
    bool okVisible = false;
    bool linkVisible = false;
    QString linkText;
    QString linkName; // what a screen reader says
    QString focusFirst;
    QString focusAfterTab;
};

Seen look(ElevationDialog *dialog)
{
    Seen seen;
    seen.title = dialog->windowTitle();
    auto *icon = dialog->findChild<QLabel *>(QStringLiteral("iconLabel"));
    seen.iconShown
            = icon && !icon->pixmap(Qt::ReturnByValue).isNull() && !dialog->windowIcon().isNull();
    if (auto *text = dialog->findChild<QLabel *>(QStringLiteral("textLabel")))
        seen.text = text->text();
    if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("okButton")))
        seen.okVisible = ok->isVisibleTo(dialog);
    if (auto *link = dialog->findChild<QLabel *>(QStringLiteral("linkLabel"))) {
        seen.linkVisible = link->isVisibleTo(dialog);
        seen.linkText = link->text();
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(link))
            seen.linkName = accessible->text(QAccessible::Name);
    }
    return seen;
}

void clickLink(ElevationDialog *dialog)
{
    auto *link = dialog->findChild<QLabel *>(QStringLiteral("linkLabel"));
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(4, link->height() / 2));
}

} // namespace

class tst_ElevationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void answers_data();
    void answers();
    void withoutOkButton();
    void emptyLinkTextHidesTheLink();
};

void tst_ElevationDialog::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");

    // Closing the question is no consent to administrator rights: it never
    // answers as OK does.
    QTest::newRow("OK") << "ok" << int(ElevationDialog::Ok);
    QTest::newRow("Enter") << "enter" << int(ElevationDialog::Ok);
    QTest::newRow("Escape") << "escape" << int(ElevationDialog::Closed);
    QTest::newRow("close box") << "close" << int(ElevationDialog::Closed);
    QTest::newRow("link") << "link" << int(ElevationDialog::Link);
    QTest::newRow("Tab to the link, Enter") << "tab enter" << int(ElevationDialog::Link);
    QTest::newRow("Tab to the link, Space") << "tab space" << int(ElevationDialog::Link);
}

void tst_ElevationDialog::answers()
{
    QFETCH(QString, action);
    QFETCH(int, answer);

    QWidget window;
    window.show();
    Seen seen;
    whenModal<ElevationDialog>([&](ElevationDialog *dialog) {
        seen = look(dialog);
        if (action == QLatin1String("ok"))
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        else if (action == QLatin1String("enter"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (action.startsWith(QLatin1String("tab "))) {
            // OK has the focus first; one Tab reaches the link.
            seen.focusFirst = QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.focusAfterTab = QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(),
                            action.endsWith(QLatin1String("space")) ? Qt::Key_Space
                                                                    : Qt::Key_Return);
        }
        else if (action == QLatin1String("close"))
            dialog->close();
        else
            clickLink(dialog);
    });
    QCOMPARE(int(ElevationDialog::ask(&window, QStringLiteral("Note"),
                                      QStringLiteral("The old version needs admin rights."),
                                      ElevationDialog::OkButton::Shown,
                                      QStringLiteral("Other Option"))),
             answer);

    QCOMPARE(seen.title, QStringLiteral("Note"));
    QCOMPARE(seen.text, QStringLiteral("The old version needs admin rights."));
    QVERIFY(seen.iconShown);
    QVERIFY(seen.okVisible);
    QVERIFY(seen.linkVisible);
    QCOMPARE(seen.linkText, QStringLiteral("<a href='#'>Other Option</a>"));
    QCOMPARE(seen.linkName, QStringLiteral("Other Option"));
    if (action.startsWith(QLatin1String("tab "))) {
        QCOMPARE(seen.focusFirst, QStringLiteral("okButton"));
        QCOMPARE(seen.focusAfterTab, QStringLiteral("linkLabel"));
    }
    // Answered questions do not pile up under the window.
    QTRY_VERIFY(window.findChildren<ElevationDialog *>().isEmpty());
}

void tst_ElevationDialog::withoutOkButton()
{
    Seen seen;
    whenModal<ElevationDialog>([&](ElevationDialog *dialog) {
        seen = look(dialog);
        clickLink(dialog);
    });
    QCOMPARE(ElevationDialog::ask(nullptr, QStringLiteral("Side by side Installation"),
                                  QStringLiteral("Install side by side?"),
                                  ElevationDialog::OkButton::Hidden, QStringLiteral("No")),
             ElevationDialog::Link);
    QVERIFY(!seen.okVisible);
    QVERIFY(seen.linkVisible);

    whenModal<ElevationDialog>([](ElevationDialog *dialog) { dialog->close(); });
    QCOMPARE(ElevationDialog::ask(nullptr, QString(), QString(), ElevationDialog::OkButton::Hidden,
                                  QStringLiteral("No")),
             ElevationDialog::Closed);
}

void tst_ElevationDialog::emptyLinkTextHidesTheLink()
{
    Seen seen;
    whenModal<ElevationDialog>([&](ElevationDialog *dialog) {
        seen = look(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(ElevationDialog::ask(nullptr, QStringLiteral("Note"), QStringLiteral("Text"),
                                  ElevationDialog::OkButton::Shown, QString()),
             ElevationDialog::Closed);
    QVERIFY(!seen.linkVisible);
    QVERIFY(seen.okVisible);
}

QTEST_MAIN(tst_ElevationDialog)
#include "tst_elevationdialog.moc"
