#pragma once

#include "model/remotefile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
    void showConnecting();
    void endConnecting();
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
    bool forcedStartDone = false;
    bool instructionsLoaded = false;
    // A manifest that takes its time: after a moment the window says that it
    // connects, instead of showing an empty page.
    QTimer connectingTimer;
    bool connectingShown = false;
    QPushButton *closeButton = nullptr;
    QPointer<InstallerDownload> download; // while the new installer is being fetched
};
