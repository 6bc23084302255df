#pragma once

#include <QJsonObject>
#include <QList>
#include <QSharedDataPointer>
#include <QString>

namespace Model {

class ElevationConditionData;
class Instructions;

// A folder pattern whose presence means that installing needs administrator
// rights, such as "%PATH_PROGRAMS%/Quarv*": an older installation under a
// programs folder. The pattern expands to one location per programs folder.
class ElevationCondition
{
public:
    struct Location
    {
        QString directory;
        // A wildcardMatch pattern for the names of folders in directory.
        QString namePattern;
    };

    ElevationCondition();
    ElevationCondition(const Instructions &instructions, const QJsonObject &element);
    ElevationCondition(const ElevationCondition &other);
    ElevationCondition &operator=(const ElevationCondition &other);
    ~ElevationCondition();

    // "file_pattern" as written.
    QString filePattern() const;
    QList<Location> locations() const;
    bool hasLocations() const;

    // Whether one of the locations holds a folder (not a file, not a hidden
    // entry) whose name matches its pattern.
    bool isMet() const;

private:
    QSharedDataPointer<ElevationConditionData> d;
};

} // namespace Model
