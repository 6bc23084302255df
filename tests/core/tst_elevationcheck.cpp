#include "base/logmanager.h"
#include "core/coremanager.h"
#include "core/elevatedrestart.h"
#include "resources/resources.h"
#include "tests/support/simmachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QSaveFile>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(CoreManager::ElevationCheck)
Q_DECLARE_METATYPE(RunMode)

// Who is there to answer: a window that registered its question, none ever,
// one that registered it and has gone since, or nobody in a silent run.
enum class Asker { Window, NoWindow, WindowGone, Silent };
Q_DECLARE_METATYPE(Asker)

// This program also stands in for the elevated copy that the restart starts:
// started that way (the simulated machine marks it elevated), it writes down
// the arguments it got and ends.
namespace {

// A list of words from a text of words separated by blanks.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList logTexts(const CoreManager &core)
{
    QStringList texts;
    for (const LogLine &line : core.logManager()->lines())
        texts.append(line.text());
    return texts;
}

const QString restartedFile = QStringLiteral("restarted.json");

int recordRestartArguments(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QSaveFile file(qEnvironmentVariable("QUARV_SIM_DIR") + QLatin1Char('/') + restartedFile);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(QJsonArray::fromStringList(app.arguments().mid(1))).toJson());
    return file.commit() ? 0 : 1;
}

// The questions as the core manager put them: title, text and link text.
QStringList questionTexts(const ElevationQuestion &question)
{
    return { question.title, question.text, question.linkText };
}

const QStringList elevationQuestion {
    QStringLiteral("Note"),
    QStringLiteral("To remove the old version, this installer requires admin privileges "
                   "one-time. Please confirm the dialog that will appear."),
    QStringLiteral("Other Option")
};
const QStringList sideBySideQuestion {
    QStringLiteral("Side by side Installation"),
    QStringLiteral("Without admin privileges the old version will remain and the new one will "
                   "be installed side by side."),
    QStringLiteral("No")
};

} // namespace

// The question about administrator rights before installing, against the
// folders of a simulated machine, and the elevated restart. The questions are
// answered by the test's own Ask, as a window that registered one would.
class TestElevationCheck : public QObject
{
    Q_OBJECT

private slots:
    void restartArguments_data();
    void restartArguments();
    void check_data();
    void check();
};

void TestElevationCheck::restartArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("restart");

    QTest::newRow("program only") << words("C:/update/setup.exe") << words("-force");
    QTest::newRow("force already there") << words("setup.exe -force x") << words("-force x");
    QTest::newRow("only the exact word counts")
            << words("setup.exe -Force --force") << words("-Force --force -force");
}

void TestElevationCheck::restartArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, restart);
    QCOMPARE(elevatedRestartArguments(arguments), restart);
}

void TestElevationCheck::check_data()
{
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("oldFolder"); // below drives/C, empty for none
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<CoreManager::ElevationCheck>("result");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("sideBySide");
    QTest::addColumn<QString>("runas"); // the start's outcome, empty for none
    QTest::addColumn<Asker>("asker");

    using Check = CoreManager::ElevationCheck;
    const QString x86Folder = QStringLiteral("Program Files (x86)/Quarv 1.0");
    const QString nativeFolder = QStringLiteral("Program Files/Quarv");

    QTest::newRow("nothing old") << RunMode::Install << QByteArray("{}") << QString()
                                 << QStringList() << Check::InstallHere << 0 << false << QString()
                                 << Asker::Window;
    QTest::newRow("other program")
            << RunMode::Install << QByteArray("{}") << QStringLiteral("Program Files/Other")
            << QStringList() << Check::InstallHere << 0 << false << QString() << Asker::Window;
    QTest::newRow("removing") << RunMode::Remove << QByteArray("{}") << x86Folder << QStringList()
                              << Check::InstallHere << 0 << false << QString() << Asker::Window;
    QTest::newRow("already elevated")
            << RunMode::Install << QByteArray(R"({"elevationType":2})") << x86Folder
            << QStringList() << Check::InstallHere << 0 << false << QString() << Asker::Window;
    QTest::newRow("OK restarts") << RunMode::Install << QByteArray("{}") << x86Folder << words("ok")
                                 << Check::HandedOver << 1 << false << QStringLiteral("started")
                                 << Asker::Window;
    QTest::newRow("side by side") << RunMode::Update << QByteArray("{}") << nativeFolder
                                  << words("link ok") << Check::InstallHere << 2 << true
                                  << QString() << Asker::Window;
    QTest::newRow("no side by side restarts")
            << RunMode::Install << QByteArray("{}") << nativeFolder << words("link link")
            << Check::HandedOver << 2 << false << QStringLiteral("started") << Asker::Window;
    QTest::newRow("prompt refused")
            << RunMode::Install << QByteArray(R"({"elevationPrompt":"refuse"})") << x86Folder
            << words("ok") << Check::NotHandedOver << 1 << false << QStringLiteral("refused")
            << Asker::Window;
    // Closing a question never restarts with admin privileges: the first
    // leads on to the side-by-side question, the second ends the check.
    QTest::newRow("first closed, then side by side")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("close ok")
            << Check::InstallHere << 2 << true << QString() << Asker::Window;
    QTest::newRow("both closed")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("close close")
            << Check::Declined << 2 << false << QString() << Asker::Window;
    QTest::newRow("side by side closed")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("link close")
            << Check::Declined << 2 << false << QString() << Asker::Window;
    // Nobody to ask (an unattended run): it goes on as with OK.
    QTest::newRow("no window restarts")
            << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
            << Check::HandedOver << 0 << false << QStringLiteral("started") << Asker::NoWindow;
    QTest::newRow("window gone restarts")
            << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
            << Check::HandedOver << 0 << false << QStringLiteral("started") << Asker::WindowGone;
    // Neither question nor prompt: the run cannot go on.
    QTest::newRow("silent") << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
                            << Check::NotHandedOver << 0 << false << QString() << Asker::Silent;
    QTest::newRow("silent, nothing old")
            << RunMode::Update << QByteArray("{}") << QString() << QStringList()
            << Check::InstallHere << 0 << false << QString() << Asker::Silent;
}

void TestElevationCheck::check()
{
    QFETCH(RunMode, mode);
    QFETCH(QByteArray, machine);
    QFETCH(QString, oldFolder);
    QFETCH(QStringList, answers);
    QFETCH(CoreManager::ElevationCheck, result);
    QFETCH(int, questions);
    QFETCH(bool, sideBySide);
    QFETCH(QString, runas);
    QFETCH(Asker, asker);

    SimMachine simulated({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(simulated.isSeeded());
    if (!oldFolder.isEmpty())
        QVERIFY(QDir().mkpath(simulated.filePath(QStringLiteral("drives/C/") + oldFolder)));

    CoreManager core(mode);
    core.setSilent(asker == Asker::Silent);
    auto window = std::make_unique<QObject>();
    QList<QStringList> asked;
    if (asker != Asker::NoWindow && asker != Asker::Silent)
        core.setElevationQuestion(window.get(), [&](const ElevationQuestion &question) {
            asked.append(questionTexts(question));
            const QString given = asked.size() <= answers.size() ? answers.at(asked.size() - 1)
                                                                 : QString();
            if (given == QLatin1String("link"))
                return ElevationQuestion::Answer::Link;
            if (given == QLatin1String("close"))
                return ElevationQuestion::Answer::Closed;
            return ElevationQuestion::Answer::Ok;
        });
    if (asker == Asker::WindowGone)
        window.reset();
    QCOMPARE(core.checkElevation(), result);
    QCOMPARE(asked,
             (QList<QStringList> { elevationQuestion, sideBySideQuestion }).mid(0, questions));
    QCOMPARE(core.isSideBySide(), sideBySide);

    const QJsonObject start = lastSimEvent(QStringLiteral("runas"));
    QCOMPARE(start.value(QStringLiteral("outcome")).toString(), runas);
    if (asker == Asker::Silent && result == CoreManager::ElevationCheck::NotHandedOver)
        QTRY_VERIFY(logTexts(core).contains(
                QStringLiteral("The old version needs admin privileges to be removed, and a "
                               "silent run does not ask for them; the installation did not "
                               "start")));
    if (runas.isEmpty())
        return;
    QCOMPARE(start.value(QStringLiteral("program")).toString(),
             QCoreApplication::applicationFilePath());
    if (result == CoreManager::ElevationCheck::HandedOver) {
        // As the copy sees them: this run's arguments, not its program path
        // again, and "-force" once.
        QFile restarted(simulated.filePath(restartedFile));
        QTRY_VERIFY_WITH_TIMEOUT(restarted.exists(), 20000);
        QVERIFY(restarted.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(restarted.readAll()).array().toVariantList(),
                 QVariantList({ QStringLiteral("C:\\Downloads\\update files\\notes"),
                                QStringLiteral("-force") }));
    } else {
        QTRY_VERIFY(logTexts(core).contains(
                QStringLiteral("The installer could not be restarted with admin privileges; "
                               "the installation did not start")));
    }
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("QUARV_SIM_ELEVATED"))
        return recordRestartArguments(argc, argv);

    // The installer's own arguments in this run: one with blanks that holds
    // the word "update", and "-force" already.
    QByteArray folder("C:\\Downloads\\update files\\notes");
    QByteArray force("-force");
    char *installerArguments[] = { argv[0], folder.data(), force.data(), nullptr };
    int installerArgumentCount = 3;
    QCoreApplication app(installerArgumentCount, installerArguments);
    initResources();
    TestElevationCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevationcheck.moc"
