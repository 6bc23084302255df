#include "resources/resources.h"

#include <QtGlobal>

void initResources()
{
    // Outside any namespace, as Q_INIT_RESOURCE requires.
    Q_INIT_RESOURCE(installer);
    Q_INIT_RESOURCE(i18n);
}
