#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QTranslator>

// Chooses the program's language once, from the system language: its
// two-letter code becomes the default locale (which also formats the log's
// time stamps and names the language to the setup service), and the embedded
// catalogues of that language are installed. Only German catalogues exist;
// every other language shows the English texts of the program.
class LocaleManager : public QObject
{
    Q_OBJECT

public:
    explicit LocaleManager(QObject *parent = nullptr);

    // Called once, before any window exists. The embedded ":/i18n/"
    // resources must be registered by then.
    void loadTranslations();

    // The two-letter language chosen; empty before loadTranslations.
    QString language() const;
    bool isLoaded() const;

private:
    mutable QReadWriteLock m_lock;
    bool m_loaded = false;
    QString m_language;
    QTranslator m_coreTranslator;
    QTranslator m_qtTranslator;
    QTranslator m_qtbaseTranslator;
};
