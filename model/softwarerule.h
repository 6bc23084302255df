#pragma once

#include "model/systemcondition.h"
#include "system/toplevelwindows.h"
#include "values/installedsoftware.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>

#include <optional>

namespace Model {

class SoftwareRuleData;

// A rule about other software on the machine, from the manifest's
// "auto_close" (windows to close before installing) or "uninstall" (programs
// to remove silently): named text patterns and an optional system condition.
class SoftwareRule
{
public:
    enum RuleKind : int {
        NoKind = 0, // a default-constructed rule
        AutoClose = 1,
        Uninstall = 2,
    };

    SoftwareRule();
    SoftwareRule(const QJsonObject &element, RuleKind kind);
    SoftwareRule(const SoftwareRule &other);
    SoftwareRule &operator=(const SoftwareRule &other);
    ~SoftwareRule();

    bool isNull() const;
    // The element as compact JSON, for log lines.
    QString description() const;
    SystemCondition condition() const;
    RuleKind kind() const;
    // Pattern names are stored in lower case.
    QMap<QString, QString> patterns() const;
    // The pattern stored under that lower-case name, or empty.
    QString pattern(const QString &name) const;

    // Not null, and without a condition or with one this machine satisfies.
    bool appliesToSystem() const;
    // Why the manifest refuses the rule: an uninstall rule without a "name"
    // pattern, unless its "uninstall" pattern holds a product code ({GUID}),
    // would match any product that pattern allows (any Windows Installer
    // product for "MsiExec"); empty when it names one.
    QString problem() const;

private:
    QSharedDataPointer<SoftwareRuleData> d;
};

// The first program of the list that an uninstall rule selects: one with an
// uninstall command whose display name contains the "name" pattern and, when
// the rule has one, whose uninstall string contains the "uninstall" pattern
// (both ignoring case). A rule without either pattern selects nothing, so
// that an empty rule never removes whatever program happens to come first.
std::optional<InstalledSoftware> findProgramForRule(const SoftwareRule &rule,
                                                    const QList<InstalledSoftware> &programs);

// The first window of the list that an auto-close rule selects: its title
// matches the "name" pattern (wildcardMatch) and its program path contains
// the "exe" pattern ignoring case (an absent "exe" pattern fits any path).
std::optional<WindowInfo> findWindowForRule(const SoftwareRule &rule,
                                            const QList<WindowInfo> &windows);

} // namespace Model
