#include "base/logmanager.h"
#include "core/coremanager.h"
#include "resources/resources.h"
#include "tests/support/simmachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <memory>

// Both types are columns of the table in check_data(); QtTest can store and fetch them only as
// known metatypes.
Q_DECLARE_METATYPE(CoreManager::ElevationCheck)
Q_DECLARE_METATYPE(RunMode)

// Who is there to answer: a window that registered its question, none ever,
// one that registered it and has gone since, or nobody in a silent run.
enum class Asker { Window, NoWindow, WindowGone, Silent };
Q_DECLARE_METATYPE(Asker)

namespace {

// A list of words from a text of words separated by blanks.
QStringList words(const char *text)
{
    // Skipping empty parts makes an empty text an empty list instead of a list with one empty
    // word. An argument that itself holds a blank cannot be written this way.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Builds a new list at each call, so a QTRY macro that calls it sees lines added while it waits.
QStringList logTexts(const CoreManager &core)
{
    QStringList texts;
    for (const LogLine &line : core.logManager()->lines())
        texts.append(line.text());
    return texts;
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
// folders of a simulated machine. The questions are answered by the test's
// own Ask, as a window that registered one would. The core only records the
// answer: the engine starts the copy with administrator rights when it
// prepares the installation, and the question starts nothing.
class TestElevationCheck : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void TestElevationCheck::check_data()
{
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("oldFolder"); // below drives/C, empty for none
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<CoreManager::ElevationCheck>("result");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("sideBySide");
    QTest::addColumn<bool>("withRights"); // the removal with administrator rights chosen
    QTest::addColumn<Asker>("asker");

    using Check = CoreManager::ElevationCheck;
    const QString x86Folder = QStringLiteral("Program Files (x86)/Quarv 1.0");
    const QString nativeFolder = QStringLiteral("Program Files/Quarv");

    QTest::newRow("nothing old") << RunMode::Install << QByteArray("{}") << QString()
                                 << QStringList() << Check::InstallHere << 0 << false << false
                                 << Asker::Window;
    QTest::newRow("other program")
            << RunMode::Install << QByteArray("{}") << QStringLiteral("Program Files/Other")
            << QStringList() << Check::InstallHere << 0 << false << false << Asker::Window;
    QTest::newRow("removing") << RunMode::Remove << QByteArray("{}") << x86Folder << QStringList()
                              << Check::InstallHere << 0 << false << false << Asker::Window;
    QTest::newRow("already elevated")
            << RunMode::Install << QByteArray(R"({"elevationType":2})") << x86Folder
            << QStringList() << Check::InstallHere << 0 << false << false << Asker::Window;
    QTest::newRow("OK: removal with rights")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("ok")
            << Check::InstallHere << 1 << false << true << Asker::Window;
    QTest::newRow("side by side") << RunMode::Update << QByteArray("{}") << nativeFolder
                                  << words("link ok") << Check::InstallHere << 2 << true << false
                                  << Asker::Window;
    QTest::newRow("no side by side: removal with rights")
            << RunMode::Install << QByteArray("{}") << nativeFolder << words("link link")
            << Check::InstallHere << 2 << false << true << Asker::Window;
    // Closing a question never chooses admin privileges: the first leads on
    // to the side-by-side question, the second ends the check.
    QTest::newRow("first closed, then side by side")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("close ok")
            << Check::InstallHere << 2 << true << false << Asker::Window;
    QTest::newRow("both closed") << RunMode::Install << QByteArray("{}") << x86Folder
                                 << words("close close") << Check::Declined << 2 << false << false
                                 << Asker::Window;
    QTest::newRow("side by side closed")
            << RunMode::Install << QByteArray("{}") << x86Folder << words("link close")
            << Check::Declined << 2 << false << false << Asker::Window;
    // Nobody to ask (an unattended run): it goes on as with OK.
    QTest::newRow("no window: removal with rights")
            << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
            << Check::InstallHere << 0 << false << true << Asker::NoWindow;
    QTest::newRow("window gone: removal with rights")
            << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
            << Check::InstallHere << 0 << false << true << Asker::WindowGone;
    // Neither question nor prompt: the run cannot go on.
    QTest::newRow("silent") << RunMode::Install << QByteArray("{}") << x86Folder << QStringList()
                            << Check::NotAsked << 0 << false << false << Asker::Silent;
    QTest::newRow("silent, nothing old")
            << RunMode::Update << QByteArray("{}") << QString() << QStringList()
            << Check::InstallHere << 0 << false << false << Asker::Silent;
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
    QFETCH(bool, withRights);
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
    QCOMPARE(core.isRemovalWithRightsChosen(), withRights);
    // The question starts nothing itself.
    QVERIFY(lastSimEvent(QStringLiteral("runas")).isEmpty());
    if (result == CoreManager::ElevationCheck::NotAsked)
        QTRY_VERIFY(logTexts(core).contains(
                QStringLiteral("The old version needs admin privileges to be removed, and a "
                               "silent run does not ask for them; the installation did not "
                               "start")));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    initResources();
    TestElevationCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevationcheck.moc"
