// A platform plug-in as an unelevated program could plant it for the
// installer: loading it is what must never happen, so it only leaves a mark
// where the test looks for one.
#include <QFile>
#include <qpa/qplatformintegrationplugin.h>

class PlantedPlatform : public QPlatformIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "planted.json")

public:
    QPlatformIntegration *create(const QString &, const QStringList &) override
    {
        QFile mark(QString::fromLocal8Bit(qgetenv("QUARV_PLANTED_MARK")));
        if (mark.open(QIODevice::WriteOnly))
            mark.write("loaded");
        return nullptr;
    }
};

#include "plantedplatform.moc"
