#include "ui/titlebar.h"

#include <QCoreApplication>

void removeContextHelpButtons()
{
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
}
