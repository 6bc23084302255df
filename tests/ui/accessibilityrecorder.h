#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

// The accessibility events that the windows send, as a screen reader would
// receive them. Qt passes events on only while the platform's accessibility
// is on, which a screen reader switches on; the recorder switches it on
// itself and takes the events in place of the platform, for as long as it
// lives (one at a time).
class AccessibilityRecorder
{
public:
    struct Event
    {
        QAccessible::Event type;
        QString object; // its object name, else its class name
        QString name; // the accessible name when the event was sent
    };

    AccessibilityRecorder();
    ~AccessibilityRecorder();
    AccessibilityRecorder(const AccessibilityRecorder &) = delete;
    AccessibilityRecorder &operator=(const AccessibilityRecorder &) = delete;

    // The events of that type, in order, as "object: name".
    QStringList events(QAccessible::Event type) const;
    void clear();

private:
    static void record(QAccessibleEvent *event);
    static QList<Event> s_events;
    QAccessible::UpdateHandler m_previous;
};
