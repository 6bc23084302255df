/*
 * Matches the whole command against one fixed, case-sensitive pattern and returns the captured
 * GUID; without a match the capture is empty.
 */
#include "backend/msiproductcode.h"

#include <QRegularExpression>

QString msiProductCode(const QString &command)
{
    static const QRegularExpression removal(QRegularExpression::anchoredPattern(QStringLiteral(
            "MsiExec\\.exe /x (\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
            "[0-9A-Fa-f]{12}\\}) /qn")));
    return removal.match(command).captured(1);
}
