#include "tests/ui/accessibilityrecorder.h"

#include <QGuiApplication>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

QList<AccessibilityRecorder::Event> AccessibilityRecorder::s_events;

AccessibilityRecorder::AccessibilityRecorder()
    : m_previous(QAccessible::installUpdateHandler(&AccessibilityRecorder::record))
{
    if (QPlatformAccessibility *accessibility
        = QGuiApplicationPrivate::platformIntegration()->accessibility())
        accessibility->setActive(true);
}

AccessibilityRecorder::~AccessibilityRecorder()
{
    if (QPlatformAccessibility *accessibility
        = QGuiApplicationPrivate::platformIntegration()->accessibility())
        accessibility->setActive(false);
    QAccessible::installUpdateHandler(m_previous);
    s_events.clear();
}

void AccessibilityRecorder::record(QAccessibleEvent *event)
{
    QObject *object = event->object();
    QAccessibleInterface *accessible = event->accessibleInterface();
    QString name;
    if (object)
        name = object->objectName().isEmpty()
                ? QString::fromLatin1(object->metaObject()->className())
                : object->objectName();
    s_events.append({ event->type(), name,
                      accessible ? accessible->text(QAccessible::Name) : QString() });
}

QStringList AccessibilityRecorder::events(QAccessible::Event type) const
{
    QStringList found;
    for (const Event &event : s_events) {
        if (event.type == type)
            found.append(event.object + QStringLiteral(": ") + event.name);
    }
    return found;
}

void AccessibilityRecorder::clear()
{
    s_events.clear();
}
