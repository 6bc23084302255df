#pragma once

#include "model/remotefile.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CoreManager;
class InstallDialog;
class InstallerDownload;
class InstallerManager;
class QPushButton;

// The install window's state and handlers; also the context object of the
// window's connections to the engine.
class InstallDialogPrivate : public QObject
{
    Q_OBJECT

public:
    InstallDialogPrivate(InstallDialog *q, CoreManager *manager);

    void retranslate();

    void onInstallClicked();
    void onInstalled();
    void onInstallInfoTextChanged(const QString &newText);
    void onInstructionsLoaded();
    void onInstallerUpdateAvailable(const Model::RemoteFile &file);
    void updateVersionText();

    void downloadUpdate();
    void onUpdateDownloadProgress(qint64 received, qint64 total);
    void onUpdateDownloaded();
    void offerToStartNewInstaller();

    InstallDialog *const q;
    CoreManager *const manager;
    InstallerManager *const installer;
    Model::RemoteFile updateFile;
    QString savePath;
    QPushButton *installButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPointer<InstallerDownload> download; // while the new installer is being fetched
};
