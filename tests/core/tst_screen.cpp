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
    void fontForPixelRatio_data();
    void fontForPixelRatio();
};

void tst_Screen::screenOfWidget()
{
    QWidget window;
    QCOMPARE(::screenOfWidget(&window), QGuiApplication::primaryScreen());
    // A null widget is a valid argument and gives the primary screen.
    QCOMPARE(::screenOfWidget(nullptr), QGuiApplication::primaryScreen());
}

// The tests run on the offscreen platform, whose one screen is 800 × 600 at
// the origin, so the expected positions are worked out by hand.
void tst_Screen::center_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("small window") << QSize(400, 300) << false << QPoint(200, 150);
    // Odd remainders lose their half: (800 - 401) / 2 is 199 and (600 - 299) / 2 is 150.
    QTest::newRow("odd size") << QSize(401, 299) << false << QPoint(199, 150);
    // Larger than the screen: the offset is negative and rounds toward zero
    // (-2201 / 2 is -1100, not -1101).
    QTest::newRow("larger than the screen") << QSize(3001, 2001) << false << QPoint(-1100, -700);
    QTest::newRow("dialog with a parent") << QSize(400, 300) << true << QPoint(200, 150);
}

void tst_Screen::center()
{
    QFETCH(QSize, size);
    QFETCH(bool, withParent);
    QFETCH(QPoint, position);

    // The table holds only for this geometry, so another platform skips instead of failing.
    if (QGuiApplication::primaryScreen()->availableGeometry() != QRect(0, 0, 800, 600))
        QSKIP("needs the offscreen platform's 800 × 600 screen");

    QWidget parent;
    // Small and away from the middle, so a dialog centered on its parent would miss the expected
    // (200, 150).
    parent.setGeometry(5, 7, 100, 100);
    QDialog dialog(withParent ? &parent : nullptr);
    dialog.resize(size);
    centerOnScreen(&dialog);
    QCOMPARE(dialog.pos(), position);
}

void tst_Screen::fontForPixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("userSize");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("1") << qreal(1.0) << 8 << 8;
    QTest::newRow("1.5") << qreal(1.5) << 8 << 8;
    QTest::newRow("just under 2") << qreal(1.99) << 8 << 8;
    QTest::newRow("2") << qreal(2.0) << 8 << 10;
    QTest::newRow("3") << qreal(3.0) << 8 << 10;
    // A user's larger system font is kept.
    QTest::newRow("2, user's 10") << qreal(2.0) << 10 << 10;
    QTest::newRow("2, user's 14") << qreal(2.0) << 14 << 14;
    QTest::newRow("3, user's 12") << qreal(3.0) << 12 << 12;
}

void tst_Screen::fontForPixelRatio()
{
    QFETCH(qreal, ratio);
    QFETCH(int, userSize);
    QFETCH(int, pointSize);

    QFont font(QStringLiteral("Sans"), userSize);
    font.setBold(true);
    const QFont chosen = ::fontForPixelRatio(font, ratio);
    QCOMPARE(chosen.pointSize(), pointSize);
    QCOMPARE(chosen.family(), QStringLiteral("Sans"));
    QVERIFY(chosen.bold());
}

QTEST_MAIN(tst_Screen)
#include "tst_screen.moc"
