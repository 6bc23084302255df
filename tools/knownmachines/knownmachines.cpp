#include "tools/knownmachines/knownmachines.h"

#include "system/osversion.h"

using Model::Version;

QString KnownMachine::name() const
{
    return QStringLiteral("%1 %2 (%3)")
            .arg(architectureName(machine.architecture), windows,
                 machine.windowsVersion.toString());
}

const QList<KnownMachine> &knownMachines()
{
    const QString seven = QStringLiteral("Windows 7");
    const QString eight = QStringLiteral("Windows 8.1");
    const QString ten = QStringLiteral("Windows 10");
    const QString eleven = QStringLiteral("Windows 11");
    static const QList<KnownMachine> machines {
        { { X86, Version(6, 1, 7601) }, seven },       { { X86, Version(6, 3, 9600) }, eight },
        { { X86, Version(10, 0, 19045) }, ten },       { { X86_64, Version(6, 1, 7601) }, seven },
        { { X86_64, Version(6, 3, 9600) }, eight },    { { X86_64, Version(10, 0, 19045) }, ten },
        { { X86_64, Version(10, 0, 22631) }, eleven }, { { Arm64, Version(10, 0, 19045) }, ten },
        { { Arm64, Version(10, 0, 22631) }, eleven },
    };
    return machines;
}
