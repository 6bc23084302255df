/*
 * Renders small generated SVG images and checks the size, the opaque area and the color of the
 * resulting pixmaps. Expected sizes are logical sizes times expectedRatio(), which reads the ratio
 * from an environment variable that only the child process gets. A pixel ratio is fixed when the
 * application starts, so the last test launches this same program again with a scale factor of 2.
 * initTestCase() makes sure that the real ratio and the expected one agree before any size is
 * compared.
 */
#include "core/svgrender.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs at the device pixel ratio the environment gives (1 in a plain run);
// sizesAtPixelRatioTwo runs the size tests again in a child process at 2.
class tst_SvgRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renderSvgFileSizes_data();
    void renderSvgFileSizes();
    void squareTargetKeepsAspectRatio_data();
    void squareTargetKeepsAspectRatio();
    void otherTargetIsFilled();
    void recolouring_data();
    void recolouring();
    void recolouringWithoutFile();
    void sizesAtPixelRatioTwo();

private:
    QString writeSvg(const QString &name, const QByteArray &svg);
    static qreal expectedRatio();

    QTemporaryDir m_dir;
};

namespace {

// One rectangle covers the whole view box, so in a rendered pixmap opaque pixels are image and
// transparent ones are margin.
QByteArray rectangleSvg(int width, int height, const QByteArray &style = "fill:#000000;")
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %2'>"
                          "<rect x='0' y='0' width='%1' height='%2' style='%3'/></svg>")
            .arg(width)
            .arg(height)
            .arg(QString::fromUtf8(style))
            .toUtf8();
}

// Coordinates are physical pixels: at ratio 2 a pixmap 100 wide has columns 0 to 199.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

qreal tst_SvgRender::expectedRatio()
{
    const QByteArray ratio = qgetenv("QUARV_TEST_PIXEL_RATIO");
    return ratio.isEmpty() ? 1.0 : ratio.toDouble();
}

// Returns an empty path when the file cannot be opened or is written only in part. The file is
// closed on return, so its content is on disk before it is rendered.
QString tst_SvgRender::writeSvg(const QString &name, const QByteArray &svg)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size())
        return QString();
    return path;
}

void tst_SvgRender::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // With another ratio the size checks would fail for no fault of the renderer. A failure here
    // ends the run before them.
    QCOMPARE(qApp->devicePixelRatio(), expectedRatio());
}

void tst_SvgRender::renderSvgFileSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("logicalSize");

    // A side that is zero or negative is worked out from the view box: 200 × 340 / 1000 is 68.
    QTest::newRow("width given") << 200 << 0 << QSize(200, 68);
    // The other way round: 68 × 1000 / 340 is 200.
    QTest::newRow("height given") << -1 << 68 << QSize(200, 68);
    // With both sides given, the file is stretched to them and its proportions are ignored.
    QTest::newRow("both given, stretched") << 100 << 100 << QSize(100, 100);
    QTest::newRow("logo width") << 250 << 0 << QSize(250, 85);
}

void tst_SvgRender::renderSvgFileSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, logicalSize);

    const QString path = writeSvg(QStringLiteral("wide.svg"), rectangleSvg(1000, 340));
    const QPixmap pixmap = renderSvgFile(path, width, height);
    const qreal ratio = expectedRatio();
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    // At ratio 2 the logical 200 × 68 becomes 400 × 136 pixels.
    QCOMPARE(pixmap.size(), logicalSize * ratio);

    // The whole image fills the whole pixmap.
    const QImage image = pixmap.toImage();
    QCOMPARE(alphaAt(image, 0, 0), 255);
    QCOMPARE(alphaAt(image, image.width() - 1, image.height() - 1), 255);
}

void tst_SvgRender::squareTargetKeepsAspectRatio_data()
{
    QTest::addColumn<QSize>("viewBox");

    QTest::newRow("wider than high") << QSize(1000, 340);
    QTest::newRow("higher than wide") << QSize(340, 1000);
}

void tst_SvgRender::squareTargetKeepsAspectRatio()
{
    QFETCH(QSize, viewBox);

    const QPixmap pixmap = renderSvgData(rectangleSvg(viewBox.width(), viewBox.height()), 100, 100);
    const qreal ratio = expectedRatio();
    QCOMPARE(pixmap.size(), QSize(100, 100) * ratio);
    QCOMPARE(pixmap.devicePixelRatio(), ratio);

    // At ratio 1 the 1000 × 340 image is 34 pixels high, 33 from the top.
    const int side = pixmap.width();
    // Worked out in physical pixels: at ratio 2 the side is 200, the image 68 high and its offset
    // 66.
    const int extent = int(side / (1000.0 / 340.0));
    const int offset = int((side - extent) * 0.5);
    if (ratio == 1.0)
        QCOMPARE(QPair(extent, offset), QPair(34, 33));

    // A tall image is turned on its side, so the same checks serve both rows. The margins are
    // equal, so the direction of the turn does not matter.
    QImage image = pixmap.toImage();
    if (viewBox.height() > viewBox.width())
        image = image.transformed(QTransform().rotate(90));
    const int middle = side / 2;
    // The samples keep off the edge rows, where smoothing may give partial alpha. At ratio 1 the
    // image covers rows 33 to 66; rows 32 and 68 must be clear, 34 and 65 opaque.
    QCOMPARE(alphaAt(image, middle, offset - 1), 0);
    QCOMPARE(alphaAt(image, middle, offset + 1), 255);
    QCOMPARE(alphaAt(image, middle, offset + extent - 2), 255);
    QCOMPARE(alphaAt(image, middle, offset + extent + 1), 0);
    // Along its longer side the image reaches both borders.
    QCOMPARE(alphaAt(image, 0, side / 2), 255);
    QCOMPARE(alphaAt(image, side - 1, side / 2), 255);
}

void tst_SvgRender::otherTargetIsFilled()
{
    // Neither square nor in the image's proportions: opaque corners show that it was stretched,
    // without margins.
    const QPixmap pixmap = renderSvgData(rectangleSvg(1000, 340), 100, 50);
    QCOMPARE(pixmap.size(), QSize(100, 50) * expectedRatio());
    const QImage image = pixmap.toImage();
    QCOMPARE(alphaAt(image, 0, 0), 255);
    QCOMPARE(alphaAt(image, image.width() - 1, image.height() - 1), 255);
}

void tst_SvgRender::recolouring_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QColor>("expected");

    const QColor red(0xa9, 0x44, 0x42);
    // Only the exact text "fill:#000000;" is replaced, anywhere in the style. The same black
    // spelled otherwise, or without the semicolon, keeps its color.
    QTest::newRow("fill:#000000;") << QByteArray("fill:#000000;") << red;
    QTest::newRow("with more style") << QByteArray("opacity:1;fill:#000000;stroke:none") << red;
    QTest::newRow("fill:black; stays black") << QByteArray("fill:black;") << QColor(Qt::black);
    QTest::newRow("no semicolon, stays black") << QByteArray("fill:#000000") << QColor(Qt::black);
}

void tst_SvgRender::recolouring()
{
    QFETCH(QByteArray, style);
    QFETCH(QColor, expected);

    const QString path = writeSvg(QStringLiteral("icon.svg"), rectangleSvg(20, 20, style));
    const QPixmap pixmap
            = recoloredSvgPixmap(path, QColor(Qt::black), QColor(0xa9, 0x44, 0x42), QSize(20, 20));
    QCOMPARE(pixmap.size(), QSize(20, 20) * expectedRatio());
    const QImage image = pixmap.toImage();
    // The middle lies well away from smoothed edges, so the color is exact.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), expected);
}

void tst_SvgRender::recolouringWithoutFile()
{
    // A file that cannot be read gives a null pixmap, not an empty one of the requested size.
    QVERIFY(recoloredSvgPixmap(m_dir.filePath(QStringLiteral("missing.svg")), Qt::black, Qt::red,
                               QSize(20, 20))
                    .isNull());
}

void tst_SvgRender::sizesAtPixelRatioTwo()
{
    // Keeps a run at ratio 2 from starting yet another child.
    if (expectedRatio() != 1.0)
        QSKIP("already the child run");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables must name the same ratio, or the child stops in initTestCase().
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("QUARV_TEST_PIXEL_RATIO"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    // Shows the child's failure messages in the output of this run.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Qt Test runs just the functions named here, after initTestCase().
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("renderSvgFileSizes"),
                  QStringLiteral("squareTargetKeepsAspectRatio"),
                  QStringLiteral("otherTargetIsFilled"), QStringLiteral("recolouring") });
    QVERIFY(child.waitForFinished(60000));
    // A crash shows in the exit status, failed tests in an exit code other than zero.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

QTEST_MAIN(tst_SvgRender)
#include "tst_svgrender.moc"
