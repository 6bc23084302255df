/*
 * Parses fault descriptions into a list and picks those that apply by counting the requests of
 * each path.
 */
#include "tools/quarv-devserver/faultplan.h"

#include <QStringList>

bool FaultPlan::add(Kind kind, const QString &text, QString *error)
{
    // The path comes last and may itself hold colons.
    const QStringList fields = text.split(QLatin1Char(':'));
    Fault fault;
    fault.kind = kind;
    bool valueOk = false;
    bool countOk = false;
    if (fields.size() >= 3) {
        fault.value = fields.at(0).toLongLong(&valueOk);
        if (fields.at(1) == QLatin1String("*"))
            countOk = true;
        else
            fault.count = fields.at(1).toInt(&countOk);
        fault.path = QStringList(fields.mid(2)).join(QLatin1Char(':'));
    }
    const bool valueInRange = kind == Status ? fault.value >= 100 && fault.value <= 599
                                             : fault.value >= 0;
    // A typed count of 0 is refused because 0 is how "*" is stored. With fewer than three fields
    // valueOk is still false, so such text ends here too.
    if (!valueOk || !valueInRange || !countOk || fault.count < 0
        || (fault.count == 0 && fields.value(1) != QLatin1String("*"))
        || !fault.path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("\"%1\" is not VALUE:COUNT:PATH (COUNT a number from 1 or *, "
                                "PATH beginning with /)")
                         .arg(text);
        return false;
    }
    m_faults.append(fault);
    return true;
}

QList<FaultPlan::Fault> FaultPlan::faultsForNextRequest(const QString &path)
{
    // A new path starts at 0, so its first request is number 1. With a count of 2, requests 1 and
    // 2 are hit and 3 is not.
    const int request = ++m_requestCounts[path];
    QList<Fault> hits;
    for (const Fault &fault : qAsConst(m_faults)) {
        if (fault.path == path && (fault.count == 0 || request <= fault.count))
            hits.append(fault);
    }
    return hits;
}
