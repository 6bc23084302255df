#pragma once

#include "tests/support/singleinstanceobjects.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

// A simulated machine of a test's own: a temporary machine folder seeded with
// the given files (name to content), which is the current machine
// (QUARV_SIM_DIR) while the object lives. An installer that a test started on
// it and killed leaves no single-instance objects behind.
class SimMachine
{
public:
    explicit SimMachine(const QMap<QString, QByteArray> &files = {})
        : m_previous(qgetenv("QUARV_SIM_DIR"))
    {
        m_seeded = m_dir.isValid();
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            QFile seed(m_dir.filePath(file.key()));
            m_seeded = m_seeded && seed.open(QIODevice::WriteOnly) && seed.write(file.value()) >= 0;
        }
        qputenv("QUARV_SIM_DIR", m_dir.path().toUtf8());
    }
    ~SimMachine()
    {
        removeSingleInstanceObjects(QStringLiteral("Quarv Installer"), m_dir.path());
        qputenv("QUARV_SIM_DIR", m_previous);
    }
    SimMachine(const SimMachine &) = delete;
    SimMachine &operator=(const SimMachine &) = delete;

    bool isSeeded() const { return m_seeded; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_seeded = false;
};

// The events of the kind (their "event" key) in a machine's events.log,
// oldest first: by default the current machine's.
inline QList<QJsonObject>
simEvents(const QString &kind, const QString &machineFolder = qEnvironmentVariable("QUARV_SIM_DIR"))
{
    QFile log(machineFolder + QStringLiteral("/events.log"));
    QList<QJsonObject> found;
    if (!log.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QStringLiteral("event")).toString() == kind)
            found.append(event);
    }
    return found;
}

// The last event of the kind in the current machine's events.log; empty
// when there is none.
inline QJsonObject lastSimEvent(const QString &kind)
{
    const QList<QJsonObject> events = simEvents(kind);
    return events.isEmpty() ? QJsonObject() : events.last();
}

// The product codes that the current machine's Windows Installer holds
// (machine.json's "msiProducts"), in their order.
inline QStringList simMsiProductCodes()
{
    QFile file(qEnvironmentVariable("QUARV_SIM_DIR") + QStringLiteral("/machine.json"));
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<unreadable>") };
    QStringList codes;
    const QJsonArray products = QJsonDocument::fromJson(file.readAll())
                                        .object()
                                        .value(QStringLiteral("msiProducts"))
                                        .toArray();
    for (const QJsonValue &product : products)
        codes.append(product.toObject().value(QStringLiteral("productCode")).toString());
    return codes;
}
