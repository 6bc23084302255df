#include "engine/installinfotext.h"

#include <QtTest>

// The setup service's text for the install window, as the window gets it:
// escaped but for the bold and line-break tags, and short enough to fit.
class tst_InstallInfoText : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
};

void tst_InstallInfoText::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "Quarv 2.1 brings news" << "Quarv 2.1 brings news";
    QTest::newRow("bold and break") << "<b>New</b><br/>search" << "<b>New</b><br/>search";
    QTest::newRow("other spellings") << "<B>x</B><BR>y<br />z" << "<b>x</b><br/>y<br/>z";
    QTest::newRow("characters of markup") << "a & b < c > \"d\""
                                          << "a &amp; b &lt; c &gt; &quot;d&quot;";
    // On Windows a UNC image would be fetched over SMB with the user's
    // credentials.
    QTest::newRow("image on another machine")
            << "<img src=\"//host/share/x.png\">"
            << "&lt;img src=&quot;//host/share/x.png&quot;&gt;";
    QTest::newRow("styled") << "<span style='color:red'>Pay</span>"
                            << "&lt;span style='color:red'&gt;Pay&lt;/span&gt;";
    QTest::newRow("link") << "<a href=\"https://x\">here</a>"
                          << "&lt;a href=&quot;https://x&quot;&gt;here&lt;/a&gt;";
    QTest::newRow("bold with attributes") << "<b style='x'>y</b>"
                                          << "&lt;b style='x'&gt;y";
    QTest::newRow("entity") << "&lt;img&gt;" << "&amp;lt;img&amp;gt;";
    QTest::newRow("bold left open") << "<b>open" << "<b>open</b>";
    QTest::newRow("bold twice") << "<b><b>x</b></b>" << "<b>x</b>";

    // Capped: a 900 KB text pushed the buttons off the screen.
    const QString most(maxVisibleCharacters, QLatin1Char('x'));
    QTest::newRow("as long as allowed") << most << most;
    QTest::newRow("900 KB") << QString(900 * 1024, QLatin1Char('x')) << most + QStringLiteral("...");
    QTest::newRow("escapes count as one")
            << QString(maxVisibleCharacters + 1, QLatin1Char('<'))
            << QString(maxVisibleCharacters, QLatin1Char('<')).toHtmlEscaped() + QStringLiteral("...");
    QTest::newRow("cut inside bold") << QStringLiteral("<b>") + most + QStringLiteral("yz")
                                     << QStringLiteral("<b>") + most + QStringLiteral("...</b>");
    QString breaks;
    QString shownBreaks;
    for (int i = 0; i < 20; ++i) {
        breaks += QStringLiteral("a<br/>");
        shownBreaks += i < maxLineBreaks ? QStringLiteral("a<br/>") : QStringLiteral("a ");
    }
    QTest::newRow("many lines") << breaks << shownBreaks;
}

void tst_InstallInfoText::shown()
{
    QFETCH(QString, text);
    QTEST(safeInstallInfoText(text), "shown");
}

QTEST_GUILESS_MAIN(tst_InstallInfoText)
#include "tst_installinfotext.moc"
