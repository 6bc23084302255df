#pragma once

#include "model/instructions.h"

#include <QList>
#include <QString>

// A kind of machine the installer runs on: x86, x86_64 or ARM64 Windows of
// one of the versions in use.
struct KnownMachine
{
    Model::Instructions::Machine machine;
    QString windows; // "Windows 10"

    // "x86_64 Windows 10 (10.0.19045)"
    QString name() const;
};

// x86, x86_64 and ARM64 Windows 7, 8.1, 10 and 11, as far as each exists for
// the architecture (Windows 11 only for 64-bit processors, ARM64 Windows
// from Windows 10 on), in that order.
const QList<KnownMachine> &knownMachines();
