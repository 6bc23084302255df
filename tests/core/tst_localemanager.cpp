/*
 * Checks which language, default locale and texts LocaleManager arrives at for a given system
 * locale. main() splits the program by an environment variable: with it set, runProbe() loads the
 * translations and prints one JSON object; without it, the tests run and start such probes.
 * loadTranslations() passes the locale in through the environment and reads the answer from the
 * probe's standard output, so the keys of that object must match on both sides.
 */
#include "core/localemanager.h"
#include "resources/resources.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTextStream>
#include <QtTest>

// The system locale can only be chosen before a process starts, so each case
// runs this program again as a probe with LC_ALL and LANG set; the probe sets
// up the translations and prints what it sees.
namespace {

const char probeVariable[] = "QUARV_LOCALE_PROBE";

int runProbe(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initResources();
    LocaleManager manager;
    // Has to be read before loadTranslations(), since the test expects the value to change with
    // that call.
    const bool loadedBefore = manager.isLoaded();
    manager.loadTranslations();

    // QLocale() gives the default locale of the program, not the system's, so it shows what
    // loading has set. translate() returns the source text when no catalogue has an entry, which
    // is how the "untranslated" text comes back unchanged.
    const QJsonObject result {
        { QStringLiteral("loadedBefore"), loadedBefore },
        { QStringLiteral("loaded"), manager.isLoaded() },
        { QStringLiteral("language"), manager.language() },
        { QStringLiteral("defaultLocale"), QLocale().name() },
        { QStringLiteral("install"), QCoreApplication::translate("InstallDialog", "Install") },
        { QStringLiteral("note"), QCoreApplication::translate("InstallerManager", "Note") },
        { QStringLiteral("untranslated"),
          QCoreApplication::translate("InstallDialog", "A text without a German entry") },
        // A text of Qt's own base catalogue: the standard Yes button.
        { QStringLiteral("qtYes"), QCoreApplication::translate("QPlatformTheme", "&Yes") },
    };
    // The temporary stream flushes when the statement ends. The test parses the whole standard
    // output as one document, so the probe must print nothing else there.
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact);
    return 0;
}

} // namespace

class tst_LocaleManager : public QObject
{
    Q_OBJECT

private slots:
    void loadTranslations_data();
    void loadTranslations();
};

void tst_LocaleManager::loadTranslations_data()
{
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("defaultLocale");
    QTest::addColumn<bool>("german");

    // The region is not kept: Austria and Switzerland both end at de_DE, as en_GB ends at en_US
    // below.
    QTest::newRow("de_AT") << "de_AT.UTF-8"
                           << "de"
                           << "de_DE" << true;
    QTest::newRow("de_CH") << "de_CH.UTF-8"
                           << "de"
                           << "de_DE" << true;
    QTest::newRow("en_GB") << "en_GB.UTF-8"
                           << "en"
                           << "en_US" << false;
    // A language without German or English texts still counts as loaded and keeps its own name and
    // locale; the texts stay as in the source.
    QTest::newRow("fr_FR") << "fr_FR.UTF-8"
                           << "fr"
                           << "fr_FR" << false;
}

void tst_LocaleManager::loadTranslations()
{
    QFETCH(QString, systemLocale);
    QFETCH(QString, language);
    QFETCH(QString, defaultLocale);
    QFETCH(bool, german);

    // Starts from the full environment, so that the probe still finds its libraries and platform
    // settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    // LC_ALL takes precedence over LANG and the single LC_ variables, so a setting of the machine
    // that runs the test cannot win.
    environment.insert(QStringLiteral("LC_ALL"), systemLocale);
    environment.insert(QStringLiteral("LANG"), systemLocale);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // Warnings of the probe show up in the test's own output and stay out of the JSON.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QCoreApplication::applicationFilePath(), QStringList());
    // Also false when the probe could not be started at all.
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    const QJsonObject result = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    // Output that is not JSON gives an empty object. Without this check "loadedBefore" would pass
    // by accident, as a missing value reads as false.
    QVERIFY(!result.isEmpty());

    QCOMPARE(result.value(QStringLiteral("loadedBefore")).toBool(), false);
    QCOMPARE(result.value(QStringLiteral("loaded")).toBool(), true);
    QCOMPARE(result.value(QStringLiteral("language")).toString(), language);
    QCOMPARE(result.value(QStringLiteral("defaultLocale")).toString(), defaultLocale);
    QCOMPARE(result.value(QStringLiteral("install")).toString(),
             german ? QStringLiteral("Installieren") : QStringLiteral("Install"));
    QCOMPARE(result.value(QStringLiteral("note")).toString(),
             german ? QStringLiteral("Hinweis") : QStringLiteral("Note"));
    QCOMPARE(result.value(QStringLiteral("untranslated")).toString(),
             QStringLiteral("A text without a German entry"));
    QCOMPARE(result.value(QStringLiteral("qtYes")).toString(),
             german ? QStringLiteral("&Ja") : QStringLiteral("&Yes"));
}

int main(int argc, char *argv[])
{
    // Decided before an application object exists: a process may have only one, and the probe
    // makes a QApplication while the tests need just the core one. A probe that ran the tests
    // would start probes without end.
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QCoreApplication app(argc, argv);
    tst_LocaleManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localemanager.moc"
