#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One message of a Linguist catalogue.
struct CatalogueEntry
{
    QString context;
    QString source;
    QString translation;
    bool unfinished = false;
};

// The messages of a Linguist file; empty when it cannot be read.
QList<CatalogueEntry> readCatalogue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<CatalogueEntry> entries;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("message")) {
            entries.append({ context, {}, {}, false });
        } else if (xml.name() == QLatin1String("source") && !entries.isEmpty()) {
            entries.last().source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("translation") && !entries.isEmpty()) {
            entries.last().unfinished
                    = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            entries.last().translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    return xml.hasError() ? QList<CatalogueEntry>() : entries;
}

} // namespace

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
    QTranslator m_catalogue;
    // The program's catalogue as lupdate brings it up to date with the
    // sources: every text that tr() marks, with its German entry if any.
    QList<CatalogueEntry> m_updated;
};

void tst_Catalogue::initTestCase()
{
    initResources();
    QVERIFY(m_catalogue.load(QStringLiteral(":/i18n/core_de.qm")));

    // lupdate over a copy, so that the sources decide which texts there
    // are, not a list kept here.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("core_de.ts"));
    const QDir sources(QStringLiteral(QUARV_SOURCE_DIR));
    QVERIFY(QFile::copy(sources.filePath(QStringLiteral("resources/i18n/core_de.ts")), copy));
    QStringList arguments { QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                            QStringLiteral("none") };
    // Every folder of the program; the tests and the tools speak English.
    for (const QString &name : sources.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name != QLatin1String("tests") && name != QLatin1String("tools")
            && QFile::exists(sources.filePath(name + QStringLiteral("/CMakeLists.txt"))))
            arguments << sources.filePath(name);
    }
    arguments << QStringLiteral("-ts") << copy;
    QProcess lupdate;
    lupdate.start(QStringLiteral(QUARV_LUPDATE), arguments);
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAllStandardError().constData());
    m_updated = readCatalogue(copy);
    QVERIFY(m_updated.size() > 40);
}

void tst_Catalogue::fixedGermanTexts_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("german");

    const struct
    {
        const char *context;
        const char *source;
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
        { "AbstractDialog", "No suitable file was found for your system.",
          "Es wurde keine passende Installations-Datei für dein System gefunden." },
        { "InstallerManager", " (New)", " (Neu)" },
    };
    for (const auto &entry : entries) {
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

// Every text of the sources, as lupdate finds it, has a finished German
// entry that keeps the placeholders and the markup of its source. The About
// box's names are technical terms for support staff and stay in English: they
// have no entries.
void tst_Catalogue::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("german");
    QTest::addColumn<bool>("unfinished");

    for (const CatalogueEntry &entry : qAsConst(m_updated)) {
        if (entry.context == QLatin1String("QDialog"))
            continue;
        const QString name = QString(entry.source)
                                     .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                                     .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QTest::addRow("%s: %s", qPrintable(entry.context), qPrintable(name))
                << entry.source << entry.translation << entry.unfinished;
    }
}

void tst_Catalogue::everyTextIsTranslated()
{
    QFETCH(QString, source);
    QFETCH(QString, german);
    QFETCH(bool, unfinished);

    QVERIFY2(!german.isEmpty(), "no German entry");
    QVERIFY2(!unfinished, "the German entry is unfinished");

    // The same placeholders; every tag of the source (German may break a
    // line where English does not).
    const auto marks = [](const QString &text, const QString &pattern) {
        QStringList found;
        for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    const QString placeholder = QStringLiteral("%\\d+");
    QCOMPARE(marks(german, placeholder), marks(source, placeholder));
    QStringList germanTags = marks(german, QStringLiteral("<[^>]*>"));
    for (const QString &tag : marks(source, QStringLiteral("<[^>]*>")))
        QVERIFY2(germanTags.removeOne(tag), qPrintable(tag + QStringLiteral(" is missing")));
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
