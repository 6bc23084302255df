#include "core/localemanager.h"

#include <QCoreApplication>
#include <QLocale>

LocaleManager::LocaleManager(QObject *parent)
    : QObject(parent)
{ }

void LocaleManager::loadTranslations()
{
    const QString language = QLocale::system().name().left(2);
    QLocale::setDefault(QLocale(language));

    // English is the language of the program's texts; any other language
    // loads what exists of its catalogues and otherwise falls back to English.
    if (language != QLatin1String("en")) {
        const QString folder = QStringLiteral(":/i18n/");
        m_qtTranslator.load(folder + QStringLiteral("qt_") + language + QStringLiteral(".qm"));
        m_qtbaseTranslator.load(folder + QStringLiteral("qtbase_") + language
                                + QStringLiteral(".qm"));
        m_coreTranslator.load(folder + QStringLiteral("core_") + language + QStringLiteral(".qm"));
    }
    // The last installed translator is asked first: the program's own
    // catalogue wins over Qt's.
    QCoreApplication::installTranslator(&m_qtTranslator);
    QCoreApplication::installTranslator(&m_qtbaseTranslator);
    QCoreApplication::installTranslator(&m_coreTranslator);

    QWriteLocker locker(&m_lock);
    m_language = language;
    m_loaded = true;
}

QString LocaleManager::language() const
{
    QReadLocker locker(&m_lock);
    return m_language;
}

bool LocaleManager::isLoaded() const
{
    QReadLocker locker(&m_lock);
    return m_loaded;
}
