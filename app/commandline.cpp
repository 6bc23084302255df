#include "app/commandline.h"

#include "settings/settings.h"

#include <QCoreApplication>
#include <QRegularExpression>

// Later arguments override the mode of earlier ones; within one argument
// "update" is tested after "uninstall" and so wins. Force, once set, stays.
CommandLine scanArguments(const QStringList &arguments)
{
    CommandLine result;
    for (const QString &argument : arguments.mid(1)) {
        if (argument.compare(QLatin1String("-silent"), Qt::CaseInsensitive) == 0
            || argument.compare(QLatin1String("/silent"), Qt::CaseInsensitive) == 0)
            result.silent = true;
        if (argument == Settings::elevatedRemovalArgument())
            result.elevatedRemoval = true;
    }
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1String("uninstall"), Qt::CaseInsensitive))
            result.mode = RunMode::Remove;
        if (argument.contains(QLatin1String("update"), Qt::CaseInsensitive))
            result.mode = RunMode::Update;
        if (argument.contains(QLatin1String("force"), Qt::CaseInsensitive))
            result.force = true;
    }
    return result;
}

bool isBetaFilePath(const QString &filePath)
{
    static const QRegularExpression betaMark(QStringLiteral("[_\\-\\.]+beta"),
                                             QRegularExpression::CaseInsensitiveOption);
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    const QString fileName = slash < 0 ? QString() : filePath.mid(slash + 1);
    return betaMark.match(fileName).hasMatch();
}

bool isBetaBuild()
{
    return isBetaFilePath(QCoreApplication::applicationFilePath());
}
