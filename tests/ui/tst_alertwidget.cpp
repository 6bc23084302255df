#include "resources/resources.h"
#include "tests/ui/urlcatcher.h"
#include "ui/alertwidget.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// Lets an AlertType travel in a QVariant, as the data column and QFETCH require.
Q_DECLARE_METATYPE(AlertType)

namespace {

QLabel *textLabel(AlertWidget &alert)
{
    return alert.findChild<QLabel *>(QStringLiteral("textLabel"));
}

QLabel *iconLabel(AlertWidget &alert)
{
    return alert.findChild<QLabel *>(QStringLiteral("iconLabel"));
}

// Whether any pixel of the image has exactly this colour.
bool hasColour(const QImage &image, const QColor &colour)
{
    // rgb() leaves the alpha out, so a half-transparent pixel of this colour counts as well.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

} // namespace

class tst_AlertWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void colours_data();
    void colours();
    void roundedWithoutBordersHasNoOutline();
    void linksAreRestyled_data();
    void linksAreRestyled();
    void newTypeRestylesTheStoredText();
    void links();
};

void tst_AlertWidget::colours_data()
{
    QTest::addColumn<AlertType>("type");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("hasIcon");

    QTest::newRow("info") << AlertType::Info << QColor("#d9edf7") << QColor("#bce8f1")
                          << QColor("#31708f") << true;
    QTest::newRow("success") << AlertType::Success << QColor("#dff0d8") << QColor("#d6e9c6")
                             << QColor("#3c763d") << true;
    // No icon is expected here although colours() asks for one with setIconVisible(true).
    QTest::newRow("warning") << AlertType::Warning << QColor("#fcf8e3") << QColor("#faebcc")
                             << QColor("#8a6d3b") << false;
    QTest::newRow("error") << AlertType::Error << QColor("#f2dede") << QColor("#ebccd1")
                           << QColor("#a94442") << true;
    // A number outside the named types above falls back to white with grey text. The invalid
    // QColor stands for "no border to compare".
    QTest::newRow("plain") << AlertType(7) << QColor("#ffffff") << QColor() << QColor("#333333") << false;
}

// Background and border lines on the painted pixels; the icon drawn in the
// text colour; the label's text and link colours.
void tst_AlertWidget::colours()
{
    QFETCH(AlertType, type);
    QFETCH(QColor, background);
    QFETCH(QColor, border);
    QFETCH(QColor, text);
    QFETCH(bool, hasIcon);

    AlertWidget alert(type, AlertCorners::Square);
    alert.setBorders(0, 0, 0, 1);
    alert.setIconVisible(true);
    alert.setText(QStringLiteral("Something happened"));
    alert.resize(300, 60);
    const QImage image = alert.grab().toImage();
    const int w = image.width();
    const int h = image.height();

    QCOMPARE(image.pixelColor(w / 2, h / 2 - 20).rgb(), background.rgb());
    QCOMPARE(image.pixelColor(1, 1).rgb(), background.rgb());
    if (border.isValid())
        QCOMPARE(image.pixelColor(w / 2, h - 1).rgb(), border.rgb());
    QVERIFY(image.pixelColor(0, h / 2).rgb() != border.rgb()); // no left line

    const QPixmap icon = iconLabel(alert)->pixmap(Qt::ReturnByValue);
    QCOMPARE(!icon.isNull(), hasIcon);
    if (hasIcon)
        QVERIFY(hasColour(icon.toImage(), text));

    const QPalette palette = textLabel(alert)->palette();
    QCOMPARE(palette.color(QPalette::Active, textLabel(alert)->foregroundRole()), text);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Link), text);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::LinkVisited), text);
}

void tst_AlertWidget::roundedWithoutBordersHasNoOutline()
{
    AlertWidget alert(AlertType::Error, AlertCorners::Rounded);
    alert.resize(200, 50);
    const QImage image = alert.grab().toImage();
    const QColor background("#f2dede");
    QCOMPARE(image.pixelColor(100, 25).rgb(), background.rgb());
    QCOMPARE(image.pixelColor(100, 0).rgb(), background.rgb()); // filled to the top edge
    QVERIFY(image.pixelColor(0, 0).rgb() != background.rgb()); // a rounded corner
    QVERIFY(!hasColour(image, QColor("#ebccd1")));
}

void tst_AlertWidget::linksAreRestyled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The inserted text ends with the tag's closing bracket, so "before" has to stop just short of
    // it: "Go <a href='#x'" and "here</a> now" enclose the style.
    const auto styled = [](const char *before, const char *after) {
        return QString::fromUtf8(before)
                + QStringLiteral(" style=\"font-weight:bold; text-decoration: underline; "
                                 "color:#245269;\">")
                + QString::fromUtf8(after);
    };
    QTest::newRow("link") << "Go <a href='#x'>here</a> now"
                          << styled("Go <a href='#x'", "here</a> now");
    // The opening tag's name comes out in lower case, while its attributes and the closing tag
    // keep their spelling.
    QTest::newRow("upper case with attributes")
            << "<A HREF=\"https://example.org/\" title=t>x</A>"
            << styled("<a HREF=\"https://example.org/\" title=t", "x</A>");
    // A tag that merely begins with "a" is no link, but an anchor without attributes is styled.
    QTest::newRow("bare anchor and abbr")
            << "<abbr>a</abbr><a>b</a>" << styled("<abbr>a</abbr><a", "b</a>");
    QTest::newRow("two links") << "<a href='1'>1</a>-<a href='2'>2</a>"
                               << styled("<a href='1'", "1</a>-") + styled("<a href='2'", "2</a>");
    QTest::newRow("no link") << "plain <b>text</b>"
                             << "plain <b>text</b>";
}

void tst_AlertWidget::linksAreRestyled()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    AlertWidget alert(AlertType::Info, AlertCorners::Square);
    alert.setText(text);
    QCOMPARE(textLabel(alert)->text(), shown);
    QCOMPARE(textLabel(alert)->palette().color(QPalette::Link), QColor("#31708f"));
}

void tst_AlertWidget::newTypeRestylesTheStoredText()
{
    AlertWidget alert(AlertType::Info, AlertCorners::Square);
    alert.setText(QStringLiteral("<a href='#x'>x</a>"));
    alert.setType(AlertType::Error);
    QCOMPARE(textLabel(alert)->text(),
             QStringLiteral("<a href='#x' style=\"font-weight:bold; text-decoration: underline; "
                            "color:#843534;\">x</a>"));
    // The same text again leaves the label alone: neither set nor restyled
    // (a marker put into the label stays).
    textLabel(alert)->setText(QStringLiteral("untouched"));
    alert.setText(QStringLiteral("<a href='#x'>x</a>"));
    QCOMPARE(textLabel(alert)->text(), QStringLiteral("untouched"));
}

// A link goes to the desktop, or, when forwarded, only to linkActivated.
void tst_AlertWidget::links()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    AlertWidget alert(AlertType::Info, AlertCorners::Square);
    QSignalSpy forwarded(&alert, &AlertWidget::linkActivated);
    alert.setText(QStringLiteral("<a href='https://example.org/a b'>x</a>"));

    emit textLabel(alert)->linkActivated(QStringLiteral("https://example.org/a b"));
    QCOMPARE(catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/a%20b")) });
    QCOMPARE(forwarded.count(), 0);

    alert.setForwardLinks(true);
    emit textLabel(alert)->linkActivated(QStringLiteral("#update"));
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(forwarded.count(), 1);
    QCOMPARE(forwarded.at(0).at(0).toString(), QStringLiteral("#update"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

QTEST_MAIN(tst_AlertWidget)
#include "tst_alertwidget.moc"
