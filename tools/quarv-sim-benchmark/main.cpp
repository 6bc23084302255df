// quarv-sim-benchmark: lists many uninstall entries of a simulated machine
// the way the installer does and compares the time with reading the registry
// file once. Listing makes one registry call after another, each of which
// looks at the file; the comparison shows whether that look stays cheap.
//
//   quarv-sim-benchmark [--entries N] [--max-ratio R]
//
// Exit code 1 when listing takes more than R times as long as one read.

#include "system/installedsoftware.h"

#include "platform/registry.h"
#include "platform/sim/registryfile.h"
#include "platform/sim/registrystore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

platform::sim::RegistryValue textValue(const QString &name, const QString &text)
{
    QByteArray data((text.size() + 1) * 2, '\0');
    qToLittleEndian<quint16>(text.utf16(), text.size(), data.data());
    return { name, platform::REG_SZ, data };
}

// A registry with entries uninstall keys of the current user, four values each.
QByteArray registryWithEntries(int entries)
{
    platform::sim::RegistryTree tree;
    platform::sim::RegistryKey &uninstall
            = tree.create({ QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software"),
                            QStringLiteral("Microsoft"), QStringLiteral("Windows"),
                            QStringLiteral("CurrentVersion"), QStringLiteral("Uninstall") });
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("{%1-0000-4000-8000-000000000000}")
                                     .arg(i, 8, 16, QLatin1Char('0'));
        platform::sim::RegistryKey &entry = uninstall.addSubKey(name);
        entry.setValue(
                textValue(QStringLiteral("DisplayName"), QStringLiteral("Program %1").arg(i)));
        entry.setValue(
                textValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.%1.0").arg(i)));
        entry.setValue(textValue(QStringLiteral("Publisher"), QStringLiteral("Vendor")));
        entry.setValue(textValue(QStringLiteral("UninstallString"),
                                 QStringLiteral("MsiExec.exe /X%1").arg(name)));
    }
    return platform::sim::regFileBytes(tree);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "quarv-sim-benchmark: %s\n", qUtf8Printable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Times listing the uninstall entries of a simulated machine against reading its "
            "registry file once."));
    parser.addHelpOption();
    const QCommandLineOption entriesOption(QStringLiteral("entries"),
                                           QStringLiteral("Uninstall entries (20000)."),
                                           QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption ratioOption(
            QStringLiteral("max-ratio"),
            QStringLiteral("Fail when listing takes longer than <r> reads of the file."),
            QStringLiteral("r"));
    parser.addOption(entriesOption);
    parser.addOption(ratioOption);
    parser.process(app);
    bool ok = false;
    const int entries = parser.value(entriesOption).toInt(&ok);
    if (!ok || entries < 1)
        return fail(QStringLiteral("--entries needs a positive number"));

    QTemporaryDir machine;
    if (!machine.isValid())
        return fail(QStringLiteral("cannot create a machine folder"));
    qputenv("QUARV_SIM_DIR", QFile::encodeName(machine.path()));
    const QByteArray bytes = registryWithEntries(entries);
    QSaveFile file(platform::sim::registryFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1").arg(file.fileName()));

    // The first call reads and parses the whole file: the cost of one read.
    QElapsedTimer timer;
    timer.start();
    platform::sim::RegistrySnapshot tree;
    if (platform::sim::readRegistry(&tree) != platform::LONG(platform::ERROR_SUCCESS))
        return fail(QStringLiteral("the registry does not read"));
    const qint64 readNs = timer.nsecsElapsed();

    timer.restart();
    const int listed = enumerateInstalledSoftware().size();
    const qint64 listNs = timer.nsecsElapsed();
    if (listed != entries)
        return fail(QStringLiteral("listed %1 of %2 entries").arg(listed).arg(entries));

    const double ratio = double(listNs) / double(qMax<qint64>(readNs, 1));
    std::printf("entries:        %d\n"
                "registry file:  %.1f MB\n"
                "one read:       %.1f ms\n"
                "listing:        %.1f ms\n"
                "ratio:          %.2f\n",
                entries, bytes.size() / 1048576.0, readNs / 1e6, listNs / 1e6, ratio);
    if (parser.isSet(ratioOption) && ratio > parser.value(ratioOption).toDouble())
        return fail(QStringLiteral("listing took %1 reads of the file, more than %2")
                            .arg(ratio, 0, 'f', 2)
                            .arg(parser.value(ratioOption)));
    return 0;
}
