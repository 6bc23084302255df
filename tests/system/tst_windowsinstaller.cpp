#include "system/windowsinstaller.h"
#include "tests/support/simmachine.h"

#include <QJsonArray>
#include <QtTest>

namespace {

const QString productCode = QStringLiteral("{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}");

} // namespace

class TestWindowsInstaller : public QObject
{
    Q_OBJECT

private slots:
    void confirmedProduct_data();
    void confirmedProduct();
    void programInTheSystemFolder();
};

void TestWindowsInstaller::confirmedProduct_data()
{
    QTest::addColumn<QJsonObject>("product");
    QTest::addColumn<QString>("asked");
    // The name and version confirmed; the product code confirmed is always
    // the upper-case one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");

    const QJsonObject both { { QStringLiteral("ProductName"), QStringLiteral("Quarv Usenet") },
                             { QStringLiteral("VersionString"), QStringLiteral("0.9.0") } };
    const auto product = [&](const QString &state, const QJsonObject &properties) {
        return QJsonObject { { QStringLiteral("productCode"), productCode },
                             { QStringLiteral("state"), state },
                             { QStringLiteral("properties"), properties } };
    };
    const QString installed = QStringLiteral("installed");
    // A name longer than any first guess of a buffer.
    const QString longName = QStringLiteral("Quarv Usenet ").repeated(40);

    QTest::newRow("installed") << product(installed, both) << productCode
                               << QStringLiteral("Quarv Usenet") << QStringLiteral("0.9.0");
    QTest::newRow("asked in lower case")
            << product(installed, both) << productCode.toLower() << QStringLiteral("Quarv Usenet")
            << QStringLiteral("0.9.0");
    QTest::newRow("without a version")
            << product(installed, { { QStringLiteral("ProductName"), longName } }) << productCode
            << longName << QString();
    QTest::newRow("only advertised")
            << product(QStringLiteral("advertised"), both) << productCode << QString() << QString();
    QTest::newRow("another user's")
            << product(QStringLiteral("otherUser"), both) << productCode << QString() << QString();
    QTest::newRow("without a name")
            << product(installed, { { QStringLiteral("VersionString"), QStringLiteral("0.9.0") } })
            << productCode << QString() << QString();
    QTest::newRow("not known") << QJsonObject() << productCode << QString() << QString();
    QTest::newRow("asked without braces")
            << product(installed, both) << productCode.mid(1, 36) << QString() << QString();
    QTest::newRow("asked with more after the code")
            << product(installed, both) << productCode + QStringLiteral(" /qn") << QString()
            << QString();
}

void TestWindowsInstaller::confirmedProduct()
{
    QFETCH(QJsonObject, product);
    QFETCH(QString, asked);
    QFETCH(QString, name);
    QFETCH(QString, version);
    const QJsonArray products = product.isEmpty() ? QJsonArray() : QJsonArray { product };
    SimMachine sim({ { QStringLiteral("machine.json"),
                       QJsonDocument(QJsonObject { { QStringLiteral("msiProducts"), products } })
                               .toJson() } });
    QVERIFY(sim.isSeeded());

    const std::optional<WindowsInstallerProduct> confirmed
            = installedWindowsInstallerProduct(asked);
    QCOMPARE(confirmed.has_value(), !name.isEmpty());
    if (!confirmed)
        return;
    QCOMPARE(confirmed->productCode, productCode);
    QCOMPARE(confirmed->name, name);
    QCOMPARE(confirmed->version, version);
}

void TestWindowsInstaller::programInTheSystemFolder()
{
    SimMachine sim;
    QVERIFY(sim.isSeeded());
    const QFileInfo program(windowsInstallerProgram());
    QCOMPARE(program.fileName(), QStringLiteral("msiexec.exe"));
    QCOMPARE(program.absolutePath(),
             QFileInfo(sim.filePath(QStringLiteral("drives/C/Windows/System32")))
                     .absoluteFilePath());
}

QTEST_GUILESS_MAIN(TestWindowsInstaller)
#include "tst_windowsinstaller.moc"
