#include "core/screen.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

class tst_Screen : public QObject
{
    Q_OBJECT

private slots:
    void screenOfWidget();
    void center_data();
    void center();
};

void tst_Screen::screenOfWidget()
{
    QWidget window;
    QCOMPARE(::screenOfWidget(&window), QGuiApplication::primaryScreen());
    QCOMPARE(::screenOfWidget(nullptr), QGuiApplication::primaryScreen());
}

void tst_Screen::center_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("withParent");

    QTest::newRow("small window") << QSize(400, 300) << false;
    QTest::newRow("odd size") << QSize(401, 299) << false;
    // Larger than the screen: the offset is negative and rounds toward zero.
    QTest::newRow("larger than the screen") << QSize(3001, 2001) << false;
    QTest::newRow("dialog with a parent") << QSize(400, 300) << true;
}

void tst_Screen::center()
{
    QFETCH(QSize, size);
    QFETCH(bool, withParent);

    QWidget parent;
    parent.setGeometry(5, 7, 100, 100);
    QDialog dialog(withParent ? &parent : nullptr);
    dialog.resize(size);
    centerOnScreen(&dialog);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.width() > 0);
    QCOMPARE(dialog.pos(),
             QPoint(area.left() + (area.width() - size.width()) / 2,
                    area.top() + (area.height() - size.height()) / 2));
}

QTEST_MAIN(tst_Screen)
#include "tst_screen.moc"
