#pragma once

#include "values/version.h"

#include <QSharedDataPointer>
#include <QString>

namespace Model {

class SystemConditionData;

// The "os" text of a manifest entry, such as "windows64" or
// "windows >= 10.0.0", parsed once: operating system, architecture,
// comparison and version. An empty text gives a null condition.
class SystemCondition
{
public:
    enum ConditionOperator : int {
        None = 0, // always true
        Less = 1,
        LessOrEqual = 2,
        Equal = 3,
        GreaterOrEqual = 4,
        Greater = 5, // also when the text has no operator
    };

    SystemCondition();
    explicit SystemCondition(const QString &text);
    SystemCondition(const SystemCondition &other);
    SystemCondition &operator=(const SystemCondition &other);
    ~SystemCondition();

    bool isNull() const;
    bool isWindows() const;
    // "windows" for a Windows condition, otherwise empty.
    QString name() const;
    ConditionOperator comparison() const;
    Version version() const;
    // Architecture code: 0 any, 1 x86, 2 x86_64, 3 arm64.
    int architecture() const;
    // The condition text, trimmed.
    QString text() const;

    // Whether a machine of this architecture and Windows version satisfies
    // the condition. A 32-bit condition also holds on x86_64 machines;
    // arm64 holds only on arm64.
    bool matchesSystem(int architecture, const Version &systemVersion) const;
    // The same for the running machine, asked afresh.
    bool matchesSystem() const;

private:
    QSharedDataPointer<SystemConditionData> d;
};

} // namespace Model
