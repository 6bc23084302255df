/*
 * Reads the embedded files through their ":/" paths and checks the bootstrap document's content,
 * the shape of each picture and the recolouring of the alert icons. initTestCase() registers the
 * resources, and QtTest runs it before the other tests, which all depend on it. The pictures go
 * through the program's own render functions, so a file that opens but cannot be drawn fails too.
 */
#include "core/svgrender.h"
#include "resources/resources.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSvgRenderer>
#include <QtTest>

// The embedded bootstrap document and artwork, as the program reads them.
class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bootstrapDocument();
    void imagesRender_data();
    void imagesRender();
    void alertIconsTakeTheBannerColour_data();
    void alertIconsTakeTheBannerColour();
};

void tst_Resources::initTestCase()
{
    initResources();
}

void tst_Resources::bootstrapDocument()
{
    QFile file(QStringLiteral(":/bootstrap.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Compares parsed documents, so blanks and line breaks do not matter, but any change to a key
    // or value must be made here as well.
    QCOMPARE(document,
             QJsonDocument::fromJson(
                     R"({"elevation_conditions": [{"file_pattern": "%PATH_PROGRAMS%/Quarv*"}]})"));
}

void tst_Resources::imagesRender_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("square");

    QTest::newRow("logo") << ":/svg/logo.svg" << false;
    QTest::newRow("icon") << ":/svg/icon.svg" << true;
    QTest::newRow("information") << ":/svg/information.svg" << true;
    QTest::newRow("info_circle") << ":/svg/info_circle.svg" << true;
    QTest::newRow("check_circle") << ":/svg/check_circle.svg" << true;
    QTest::newRow("exclamation_circle") << ":/svg/exclamation_circle.svg" << true;
}

void tst_Resources::imagesRender()
{
    QFETCH(QString, path);
    QFETCH(bool, square);

    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    const QSizeF viewBox = renderer.viewBoxF().size();
    // Checked first because an empty view box of 0 by 0 would pass for a square one.
    QVERIFY(!viewBox.isEmpty());
    // Works in both directions: an icon must be square, and the logo must not be.
    QCOMPARE(viewBox.width() == viewBox.height(), square);
    QVERIFY(!renderSvgFile(path, 250, 0).isNull());
}

void tst_Resources::alertIconsTakeTheBannerColour_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QColor>("colour");

    // The banner's text colours of the information, success and error kinds.
    QTest::newRow("info_circle") << ":/svg/info_circle.svg" << QColor(0x31, 0x70, 0x8f);
    QTest::newRow("check_circle") << ":/svg/check_circle.svg" << QColor(0x3c, 0x76, 0x3d);
    QTest::newRow("exclamation_circle")
            << ":/svg/exclamation_circle.svg" << QColor(0xa9, 0x44, 0x42);
}

void tst_Resources::alertIconsTakeTheBannerColour()
{
    QFETCH(QString, path);
    QFETCH(QColor, colour);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The call below replaces black. An icon that writes its fill in another notation fails here,
    // with a clearer cause than a wrong pixel.
    QVERIFY(file.readAll().contains("fill:#000000;"));

    const QImage image = recoloredSvgPixmap(path, Qt::black, colour, QSize(20, 20)).toImage();
    int coloured = 0;
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                ++transparent;
            // Opaque pixels must match exactly. Those with an alpha from 1 to 127 are neither
            // counted nor compared, since undoing the premultiplication magnifies rounding more
            // the lower the alpha is.
            if (pixel.alpha() == 255) {
                QCOMPARE(pixel.rgb(), colour.rgb());
                ++coloured;
            } else if (pixel.alpha() >= 128) {
                // Antialiased edges blend with transparency, never with black;
                // only the premultiplied rounding differs.
                QVERIFY(qAbs(pixel.red() - colour.red()) <= 6);
                // At alpha 128 one premultiplied step is 255 / 128, about 2 levels of colour, so 6
                // leaves room for a few steps.
                QVERIFY(qAbs(pixel.green() - colour.green()) <= 6);
                QVERIFY(qAbs(pixel.blue() - colour.blue()) <= 6);
            }
        }
    }
    // For 20 by 20 pixels the bound is 400 / 3 = 133, so at least 134 must be opaque; an empty
    // image fails as well. The next check rules out a fully covered square.
    QVERIFY(coloured > image.width() * image.height() / 3);
    QVERIFY(transparent > 0);
}

// QPixmap needs a GUI application, so the variant without one would not do here.
QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
