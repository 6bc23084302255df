#include "tools/quarv-manifest/machinetable.h"

#include "tools/knownmachines/knownmachines.h"

#include "model/instructions.h"
#include "system/osversion.h"

#include <QSet>

using Model::Instructions;
using Model::RemoteFile;

namespace {

QJsonValue chosenJson(const QList<RemoteFile> &files, int index)
{
    if (index < 0)
        return QJsonValue();
    const RemoteFile &file = files.at(index);
    return QJsonObject { { QStringLiteral("index"), index },
                         { QStringLiteral("fileName"), file.fileName() },
                         { QStringLiteral("url"), file.url() },
                         { QStringLiteral("isNull"), file.isNull() } };
}

QString chosenText(const QList<RemoteFile> &files, int index)
{
    if (index < 0)
        return QStringLiteral("nothing");
    const RemoteFile &file = files.at(index);
    const QString name = file.fileName().isEmpty() ? file.url() : file.fileName();
    return QStringLiteral("[%1] %2%3")
            .arg(index)
            .arg(name, file.isNull() ? QStringLiteral(" (unusable)") : QString());
}

void appendOnce(QStringList *list, const QString &text)
{
    if (!list->contains(text))
        list->append(text);
}

} // namespace

MachineTable machineTable(const QString &installRoot, const QJsonObject &document, RunMode mode)
{
    MachineTable table;
    QStringList lines { QStringLiteral("%1  %2  %3")
                                .arg(QStringLiteral("machine"), -34)
                                .arg(QStringLiteral("package"), -40)
                                .arg(QStringLiteral("installer")) };
    QSet<int> productsChosen;
    QSet<int> installersChosen;
    QList<RemoteFile> productFiles;
    QList<RemoteFile> installerFiles;
    for (const KnownMachine &known : knownMachines()) {
        const Instructions::Machine &machine = known.machine;
        const Instructions instructions(installRoot, document, machine);
        productFiles = instructions.productFiles();
        installerFiles = instructions.installerFiles();
        const int product
                = Instructions::indexOfFileFor(productFiles, machine.architecture, machine.windowsVersion);
        const int installer = Instructions::indexOfFileFor(installerFiles, machine.architecture,
                                                           machine.windowsVersion);
        productsChosen.insert(product);
        installersChosen.insert(installer);
        QStringList problems = instructions.problemsFor(mode);
        // A list without a package for this machine may be meant so (no ARM64
        // build yet): a warning. The reader gives that reason last, on its own.
        if (mode != RunMode::Remove && product < 0 && !productFiles.isEmpty()
            && !problems.isEmpty()) {
            problems.removeLast();
            table.warnings.append(QStringLiteral("%1 gets no package: no element of "
                                                 "\"product_files\" is for it")
                                          .arg(known.name()));
        }
        for (const QString &problem : qAsConst(problems))
            appendOnce(&table.errors, problem);
        table.rows.append(QJsonObject {
                { QStringLiteral("architecture"), architectureName(machine.architecture) },
                { QStringLiteral("windows"), known.windows },
                { QStringLiteral("windowsVersion"), machine.windowsVersion.toString() },
                { QStringLiteral("productFile"), chosenJson(productFiles, product) },
                { QStringLiteral("installerFile"), chosenJson(installerFiles, installer) },
                { QStringLiteral("valid"), instructions.isValidFor(mode) },
        });
        lines.append(QStringLiteral("%1  %2  %3")
                             .arg(known.name(), -34)
                             .arg(chosenText(productFiles, product), -40)
                             .arg(chosenText(installerFiles, installer)));
    }
    const auto unreached = [&](const QList<RemoteFile> &files, const QSet<int> &chosen,
                               const char *key) {
        for (int i = 0; i < files.size(); ++i) {
            if (!chosen.contains(i))
                table.warnings.append(QStringLiteral("\"%1\"[%2] (\"os\" \"%3\") is chosen on no "
                                                     "machine: an earlier element or its "
                                                     "condition keeps it from every one")
                                              .arg(QLatin1String(key))
                                              .arg(i)
                                              .arg(files.at(i).condition().text()));
        }
    };
    if (mode != RunMode::Remove)
        unreached(productFiles, productsChosen, "product_files");
    unreached(installerFiles, installersChosen, "installer_files");
    table.productsChosen = productsChosen.values();
    table.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return table;
}
