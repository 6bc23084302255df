/*
 * Loads the embedded German catalogue once and looks texts up in it directly, without installing a
 * translator or opening a dialog. One table holds texts with their exact German wording; the other
 * holds texts that only need some translation with the same placeholders and tags. Qt Test runs
 * initTestCase first, then each test once for every row of its table. A last test looks at Qt's
 * own catalogues, which are separate from the program's.
 */
#include "resources/resources.h"

#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

// The German catalogue as the program loads it. The wording of the German
// texts below is fixed; a missing or misspelled entry fails here rather than
// on a user's screen.
class tst_Catalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs functions by name: the one ending in _data fills the table for the one without
    // the ending, so both have to be renamed together.
    void fixedGermanTexts_data();
    void fixedGermanTexts();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void qtCataloguesAreEmbedded();

private:
    // Filled by initTestCase and only read afterwards, so the tests do not depend on their order.
    QTranslator m_catalogue;
};

void tst_Catalogue::initTestCase()
{
    // Has to come before the load, which reads from a resource path. If the load fails, Qt Test
    // runs none of the other tests, which spares a failure for each row.
    initResources();
    QVERIFY(m_catalogue.load(QStringLiteral(":/i18n/core_de.qm")));
}

void tst_Catalogue::fixedGermanTexts_data()
{
    // Column names and types must match the QFETCH lines in fixedGermanTexts. Context and source
    // are bytes because QTranslator looks entries up by such strings.
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("german");

    const struct
    {
        const char *context;
        // Part of the lookup key, so it has to equal the text in the catalogue byte for byte, line
        // ends included. The support text, for example, has "\r\n\r\n" here while its German form
        // has "\n\n".
        const char *source;
        // UTF-8 bytes, turned into a QString when the row is added.
        const char *german;
    } entries[] = {
        { "AbstractDialog", "Try again", "Nochmal versuchen" },
        { "AbstractDialog", "Contact support", "Support kontaktieren" },
        { "AbstractDialog", "It might help to restart this installer or your system",
          "Ein Neustart des Systems oder Installers könnte helfen" },
        { "AbstractDialog", "Installation Error (inst_%1)",
          "Fehler bei der Installation (inst_%1)" },
        { "AbstractDialog",
          "Please describe your problem here. Don't forget to add your customer number:\r\n\r\n",
          "Bitte beschreibe das Problem hier und füge deine Kundennummer ein (sofern "
          "vorhanden):\n\n" },
        { "AbstractDialog", "Installation Error", "Fehler bei der Installation" },
        { "ElevationDialog", "OK", "OK" },
        { "InstallDialog", "Install", "Installieren" },
        { "InstallDialog", "Download and Install Update", "Update laden und installieren" },
        { "InstallDialog", "Close", "Schließen" },
        { "InstallDialog", "A new version <b>%1</b> of <b>%2</b> is available.",
          "Eine neue Version <b>%1</b> von <b>%2</b> ist verfügbar." },
        { "InstallDialog", "You're currently using version %1.", "Du benutzt aktuell Version %1." },
        { "InstallDialog", "Installation is complete. You may close this window now.",
          "Installation erfolgreich abgeschlossen.<br/>Du kannst das Fenster nun schließen." },
        { "InstallDialog",
          "A new version of this installer is available.<br/><a href='#update'>Click here to "
          "download.</a>",
          "Eine neue Version dieses Installers ist verfügbar.<br/><a href='#update'>Jetzt "
          "herunterladen.</a>" },
        { "InstallDialog", "Save new installer", "Neuen Installer speichern" },
        { "InstallDialog", "Executables (*.%1)", "Ausführbare Dateien (*.%1)" },
        { "InstallDialog", "Downloading new installer (%1 of %2 complete)",
          "Lade neuen Installer (%1 von %2 geladen)" },
        { "InstallDialog", "Download complete", "Download abgeschlossen" },
        { "InstallDialog", "Download complete. Would you like to start the new installer?",
          "Soll der neue Installer jetzt gestartet werden?" },
        { "UninstallDialog", "Are you sure you want to delete %1 and all of it's components?",
          "Willst du %1 und allei seine Komponenten wirklich löschen?" },
        { "UninstallDialog", "Finished.<br/>You may close this window now.",
          "Fertig!<br/>Du kannst das Fenster nun schließen." },
        { "InstallerManager", "Note", "Hinweis" },
        { "InstallerManager",
          "To remove the old version, this installer requires admin privileges one-time. Please "
          "confirm the dialog that will appear.",
          "Um die alte Software-Version zu entfernen benötigt der Installer kurzzeitig "
          "Administratorrechte. Bitte bestätigen Sie die entsprechende Meldung sobald diese "
          "erscheint." },
        { "InstallerManager", "Other Option", "Alternative Option" },
        { "InstallerManager", "Side by side Installation", "Side-by-Side Installation" },
        { "InstallerManager",
          "Without admin privileges the old version will remain and the new one will be "
          "installed side by side.",
          "Ohne Administratorrechte kann die alte Version nicht entfernt werden. Die neue Version "
          "wird daher zusätzlich zur alten installiert." },
        { "InstallerManager", "No", "Nein" },
        { "InstallerManager", "No suitable file was found for your system.",
          "Es wurde keine passende Installations-Datei für dein System gefunden." },
        { "InstallerManager", " (New)", " (Neu)" },
    };
    for (const auto &entry : entries) {
        // Line ends are written out as \r and \n, so that a row's name stays on one line in the
        // test output.
        const QByteArray name = QByteArray(entry.source).replace("\r", "\\r").replace("\n", "\\n");
        QTest::addRow("%s: %s", entry.context, name.constData())
                << QByteArray(entry.context) << QByteArray(entry.source)
                << QString::fromUtf8(entry.german);
    }
}

void tst_Catalogue::fixedGermanTexts()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, german);

    // A missing entry gives an empty string. No row expects one, so a missing entry fails just as
    // a different wording does.
    QCOMPARE(m_catalogue.translate(context.constData(), source.constData()), german);
}

// The texts whose German wording is ours: each must have a translation that
// keeps the placeholders and the markup of its source.
void tst_Catalogue::everyTextIsTranslated_data()
{
    // There is no German column: the test checks rules that hold for whatever wording the
    // catalogue has.
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");

    const char *const engineTexts[] = {
        "Cannot download installation files.<br/>HTTP status %1.",
        "No install information was found.",
        "The installation information could not be verified.",
        "Cannot write to disk.",
        "Cannot extract installer data.",
        "Cannot open file.",
        "File verification failed.",
        "GZIP compression isn't supported yet",
        "Invalid compression format",
        "No installed version found to remove.",
        "No uninstall information found.",
        "Downloading files (%1 of %2 complete)",
        "Extracting file %1",
        "Creating folder %1",
        "Creating shortcut %1",
        "Removing old version(s)",
        "Removing shortcut %1",
        "Removing folder %1",
        "Removing '%1'",
        "The installer needs administrator rights to replace the old version. Please try again "
        "and confirm the prompt.",
    };
    // The text is passed as an argument and not as the format, so a %1 inside it reaches the row
    // name unchanged.
    for (const char *source : engineTexts)
        QTest::addRow("InstallerManager: %s", source)
                << QByteArray("InstallerManager") << QByteArray(source);

    const char *const proxyQuestionTexts[] = {
        "Proxy Login",
        "The proxy server %1 needs a user name and password.",
        "The proxy server %1 did not accept the user name and password. Please enter them again.",
        "User name:",
        "Password:",
        "Cancel",
    };
    // The context is part of the key: the same words under another context are a separate entry,
    // so these need a loop of their own.
    for (const char *source : proxyQuestionTexts)
        QTest::addRow("ProxyCredentialsDialog: %s", source)
                << QByteArray("ProxyCredentialsDialog") << QByteArray(source);
}

void tst_Catalogue::everyTextIsTranslated()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);

    const QString german = m_catalogue.translate(context.constData(), source.constData());
    QVERIFY2(!german.isEmpty(), "no German entry");
    const QString english = QString::fromUtf8(source);
    // Catches an entry whose German text is just a copy of the English. A text that is the same in
    // both languages, such as "OK", would fail here and belongs in the table of fixed texts.
    QVERIFY(german != english);

    // Matches a percent sign with one digit, or a whole tag with its attributes. "Cannot download
    // installation files.<br/>HTTP status %1." gives "<br/>" and "%1". Since one digit is taken,
    // %12 would count as %1.
    const QRegularExpression markup(QStringLiteral("%\\d|<[^>]*>"));
    QStringList englishMarks, germanMarks;
    for (auto it = markup.globalMatch(english); it.hasNext();)
        englishMarks << it.next().captured();
    for (auto it = markup.globalMatch(german); it.hasNext();)
        germanMarks << it.next().captured();
    // German may need another word order, so the marks are compared without regard to position.
    // For "%1 of %2" a translation that puts %2 first passes, while one that drops %2 or uses it
    // twice fails, because the lists keep duplicates.
    englishMarks.sort();
    germanMarks.sort();
    QCOMPARE(germanMarks, englishMarks);
}

void tst_Catalogue::qtCataloguesAreEmbedded()
{
    // A translator of its own, because loading into m_catalogue would replace the program's texts.
    QTranslator qtbase;
    QVERIFY(qtbase.load(QStringLiteral(":/i18n/qtbase_de.qm")));
    // Looks up a real entry, so an embedded file with the wrong content fails too. The ampersand
    // marks the shortcut key and belongs to the key.
    QCOMPARE(qtbase.translate("QPlatformTheme", "&No"), QStringLiteral("&Nein"));
    // Qt's meta catalogue only names further catalogues, most of which are
    // not embedded, so it does not load by itself; it only has to be there.
    QVERIFY(QFile::exists(QStringLiteral(":/i18n/qt_de.qm")));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
