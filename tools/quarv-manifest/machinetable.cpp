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
                         { QStringLiteral("rollout"), file.rollout() },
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

// The rollout numbers that one choice of files serves on a machine: from
// and to, inclusive. A file reaches the numbers below its rollout, so each
// choice serves one unbroken run of numbers.
struct Share
{
    int from = 0;
    int to = Model::lastRolloutNumber;
    int product = -1;
    int installer = -1;

    int percent() const { return to - from + 1; }
    // "rollout numbers 0-9 (10%)"
    QString text() const
    {
        return QStringLiteral("rollout numbers %1-%2 (%3%)").arg(from).arg(to).arg(percent());
    }
};

QList<Share> sharesOf(const QList<RemoteFile> &productFiles, const QList<RemoteFile> &installerFiles,
                      Instructions::Machine machine)
{
    QList<Share> shares;
    for (int number = 0; number < Model::rolloutNumberCount; ++number) {
        machine.rolloutNumber = number;
        const int product = Instructions::indexOfFileFor(productFiles, machine);
        const int installer = Instructions::indexOfFileFor(installerFiles, machine);
        if (!shares.isEmpty() && shares.last().product == product
            && shares.last().installer == installer)
            shares.last().to = number;
        else
            shares.append({ number, number, product, installer });
    }
    return shares;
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
        const Instructions listed(installRoot, document, known.machine);
        productFiles = listed.productFiles();
        installerFiles = listed.installerFiles();
        const QList<Share> shares = sharesOf(productFiles, installerFiles, known.machine);
        QJsonArray shareRows;
        bool valid = true;
        for (const Share &share : shares) {
            Instructions::Machine machine = known.machine;
            machine.rolloutNumber = share.from;
            const Instructions instructions(installRoot, document, machine);
            productsChosen.insert(share.product);
            installersChosen.insert(share.installer);
            valid = valid && instructions.isValidFor(mode);
            // Said of the machines a staged release divides, by their numbers.
            const QString who = shares.size() == 1
                    ? known.name()
                    : QStringLiteral("%1 with %2").arg(known.name(), share.text());
            QStringList problems = instructions.problemsFor(mode);
            // A list without a package for this machine may be meant so (no
            // ARM64 build yet): a warning. The reader gives that reason last,
            // on its own.
            if (mode != RunMode::Remove && share.product < 0 && !productFiles.isEmpty()
                && !problems.isEmpty()) {
                problems.removeLast();
                table.warnings.append(QStringLiteral("%1 gets no package: no element of "
                                                     "\"product_files\" is for it")
                                              .arg(who));
            }
            for (const QString &problem : qAsConst(problems))
                appendOnce(&table.errors, problem);
            shareRows.append(QJsonObject {
                    { QStringLiteral("from"), share.from },
                    { QStringLiteral("to"), share.to },
                    { QStringLiteral("percent"), share.percent() },
                    { QStringLiteral("productFile"), chosenJson(productFiles, share.product) },
                    { QStringLiteral("installerFile"), chosenJson(installerFiles, share.installer) },
            });
            lines.append(QStringLiteral("%1  %2  %3%4")
                                 .arg(known.name(), -34)
                                 .arg(chosenText(productFiles, share.product), -40)
                                 .arg(chosenText(installerFiles, share.installer))
                                 .arg(shares.size() == 1 ? QString()
                                                         : QStringLiteral("  ") + share.text()));
        }
        // Outside every staged rollout: what the machines get that no
        // staged release has reached yet.
        const Share &rest = shares.last();
        table.rows.append(QJsonObject {
                { QStringLiteral("architecture"), architectureName(known.machine.architecture) },
                { QStringLiteral("windows"), known.windows },
                { QStringLiteral("windowsVersion"), known.machine.windowsVersion.toString() },
                { QStringLiteral("productFile"), chosenJson(productFiles, rest.product) },
                { QStringLiteral("installerFile"), chosenJson(installerFiles, rest.installer) },
                { QStringLiteral("shares"), shareRows },
                { QStringLiteral("valid"), valid },
        });
    }
    const auto unreached = [&](const QList<RemoteFile> &files, const QSet<int> &chosen,
                               const char *key) {
        for (int i = 0; i < files.size(); ++i) {
            if (!chosen.contains(i))
                table.warnings.append(
                        QStringLiteral("\"%1\"[%2] (\"os\" \"%3\") is chosen on no machine: %4")
                                .arg(QLatin1String(key))
                                .arg(i)
                                .arg(files.at(i).condition().text(),
                                     files.at(i).rollout() == 0
                                             ? QStringLiteral("its \"rollout\" is 0, so it is "
                                                              "stopped")
                                             : QStringLiteral("an earlier element or its "
                                                              "condition keeps it from every "
                                                              "one")));
        }
    };
    if (mode != RunMode::Remove)
        unreached(productFiles, productsChosen, "product_files");
    unreached(installerFiles, installersChosen, "installer_files");
    table.productsChosen = productsChosen.values();
    table.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return table;
}
