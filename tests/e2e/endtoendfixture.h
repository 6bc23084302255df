#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Where the installer puts things on a simulated machine, relative to it.
inline const QString installRootPath = QStringLiteral("drives/C/Users/User/AppData/Local/Quarv");
inline const QString tempFolderPath
        = QStringLiteral("drives/C/Users/User/AppData/Local/Temp/Quarv-installer");
inline const QString linkFolderPath = QStringLiteral(
        "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quarv");

inline const QByteArray manifestSkeleton = R"({
    "exe_base_name": "Quarv",
    "app_name": "Quarv",
    "auto_start": "%PATH_APP%/%APP_EXE_NAME%",
    "folders": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%", "uninstall_remove": true } ],
    "shortcuts": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%/Quarv",
                     "target": "%PATH_APP%/%APP_EXE_NAME%" } ]
})";

bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// What a run of the installer showed.
struct Run
{
    bool ended = false; // on its own, without being stopped
    QString log;
    QString shownError() const
    {
        const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("Error shown: (.*) \\(recoverable")).match(log);
        return match.captured(1);
    }
};

// The end-to-end tests' scene: a scratch folder holding a fresh simulated
// machine and a published folder, the real development server serving it,
// and runs of the real installer executable, headless with -force.
class EndToEndFixture
{
protected:
    // A fresh scratch folder with an empty machine and the manifest skeleton.
    bool prepare();
    // Stops the server and removes the scratch folder.
    void finish();

    QString machinePath(const QString &relative = QString()) const
    {
        return m_scratch->filePath(QStringLiteral("machine/") + relative);
    }
    QString manifestPath() const
    {
        return m_scratch->filePath(QStringLiteral("published/setup/package.json"));
    }
    bool startServer(const QStringList &options);
    bool publish(const QString &version);
    QString packagePath(const QString &version) const
    {
        return m_scratch->filePath(QStringLiteral("published/setup/quarv-%1-x86.zip").arg(version));
    }
    void setPackage(const QString &version, const QByteArray &data, bool fixDigest);
    Run runInstaller(const QString &program, const QStringList &arguments,
                     const QMap<QString, QString> &environment = {});
    QJsonArray reports() const;
    QJsonObject uninstallEntry() const;

    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QProcess> m_server;
    QMap<QString, QString> m_settings;
};
