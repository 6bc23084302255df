#include "ui/installdialog.h"
#include "ui/installdialog_p.h"

#include "base/logmessage.h"
#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "engine/installermanager.h"
#include "settings/settings.h"
#include "system/osversion.h"
#include "system/userfolders.h"
#include "ui/elevationdialog.h"
#include "ui/installerdownload.h"
#include "ui/installerdownloadprogress.h"
#include "ui/proxycredentialsdialog.h"
#include "ui/versionannouncement.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

InstallDialogPrivate::InstallDialogPrivate(InstallDialog *q, CoreManager *manager)
    : q(q)
    , manager(manager)
    , installer(manager->installerManager())
{
    // A manifest that comes within this time shows no such page at all.
    connectingTimer.setInterval(1000);
    connectingTimer.setSingleShot(true);
    connect(&connectingTimer, &QTimer::timeout, this, &InstallDialogPrivate::showConnecting);
}

void InstallDialogPrivate::retranslate()
{
    installButton->setText(installer->runMode() == RunMode::Update
                                   ? InstallDialog::tr("Download and Install Update")
                                   : InstallDialog::tr("Install"));
    installButton->setAccessibleDescription(
            InstallDialog::tr("Downloads %1 and installs it.").arg(Settings::productWord()));
    closeButton->setText(InstallDialog::tr("Close"));
    closeButton->setAccessibleDescription(InstallDialog::tr("Closes the installer."));
}

void InstallDialogPrivate::onInstallClicked()
{
    q->setProgress(0, -1);
    installButton->setEnabled(false);
    switch (manager->checkElevation()) {
    case CoreManager::ElevationCheck::InstallHere:
        manager->startInstall();
        break;
    // Only a silent run, which has no window, is not asked.
    case CoreManager::ElevationCheck::NotAsked:
    case CoreManager::ElevationCheck::Declined:
        installButton->setEnabled(true);
        installButton->setFocus();
        break;
    }
}

void InstallDialogPrivate::showConnecting()
{
    if (instructionsLoaded)
        return;
    connectingShown = true;
    q->setProgress(0, 0);
    q->setStatusMessage(InstallDialog::tr("Connecting…"));
}

// Whatever the engine reports first ends the wait for the manifest.
void InstallDialogPrivate::endConnecting()
{
    connectingTimer.stop();
    if (!connectingShown)
        return;
    connectingShown = false;
    q->setProgress(0, -1);
    q->showPreviousPage();
}

void InstallDialogPrivate::onInstructionsLoaded()
{
    instructionsLoaded = true;
    endConnecting();
    updateVersionText();
    installButton->setEnabled(true);
    // Enter installs, as a click does.
    installButton->setFocus();
    // Started without waiting for a click, once: a manifest that fails to
    // prepare is fetched again by the engine, and acting on each arrival
    // would request it without end.
    if (manager->isForce() && !forcedStartDone) {
        forcedStartDone = true;
        onInstallClicked();
    }
}

void InstallDialogPrivate::onInstallInfoTextChanged(const QString &newText)
{
    // In update mode the welcome page shows the versions instead.
    if (installer->runMode() == RunMode::Install)
        q->setInfoText(newText);
}

void InstallDialogPrivate::updateVersionText()
{
    // Outside update mode the info text is left to onInstallInfoTextChanged, which writes only in
    // install mode; so the two never overwrite each other's text.
    if (installer->runMode() != RunMode::Update)
        return;
    const QList<Model::InstalledVersion> versions = installer->installedVersions(); // ascending
    // With 1.0, 1.2 and 2.0 installed, 2.0 is passed on as the installed version. An empty list
    // has no last(), so a default-constructed version stands for none.
    const Model::Version installed = versions.isEmpty() ? Model::Version()
                                                        : versions.last().version();
    q->setInfoText(versionAnnouncement(installed, installer->targetVersion()));
}

void InstallDialogPrivate::onInstalled()
{
    installButton->hide();
    closeButton->show();
    closeButton->setFocus();
    q->showSuccess(InstallDialog::tr("Installation is complete. You may close this window now."));
}

void InstallDialogPrivate::onInstallerUpdateAvailable(const Model::RemoteFile &file)
{
    // Copied for the later click on the link. The "#update" below must match the test in
    // alertLinkActivated.
    updateFile = file;
    q->showInfo(InstallDialog::tr("A new version of this installer is available.<br/><a "
                                  "href='#update'>Click here to download.</a>"));
}

void InstallDialogPrivate::downloadUpdate()
{
    if (updateFile.isNull() || download)
        return;
    const QString suffix = executableSuffix();
    // In the user's downloads folder; only the name when the shell knows none.
    const QString name = Settings::productWord() + QLatin1String("_installer.") + suffix;
    const QString folder = downloadsFolder();
    const QString proposed = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    const QString answer = QFileDialog::getSaveFileName(
            q, InstallDialog::tr("Save new installer"), proposed,
            InstallDialog::tr("Executables (*.%1)").arg(suffix));
    if (answer.isEmpty())
        return;
    savePath = answer;

    download
            = new InstallerDownload(manager, updateFile.url(), savePath, updateFile.sha512(), this);
    connect(download, &InstallerDownload::resumed, this, [this](qint64 keptBytes) {
        logMessage(manager, "Resuming download of new installer at %lld bytes",
                   static_cast<long long>(keptBytes));
    });
    connect(download, &InstallerDownload::progressed, this,
            &InstallDialogPrivate::onUpdateDownloadProgress);
    connect(download, &InstallerDownload::finished, this,
            &InstallDialogPrivate::onUpdateDownloaded);
    download->start([this](const QNetworkRequest &request) { return manager->fetchUrl(request); });
}

void InstallDialogPrivate::onUpdateDownloadProgress(qint64 received, qint64 total)
{
    const InstallerDownloadProgress progress = installerDownloadProgress(received, total);
    // Without a total the bar keeps the value it has.
    q->setProgress(progress.percent >= 0 ? progress.percent : q->progressValue(), 100);
    q->setStatusMessage(progress.text);
}

void InstallDialogPrivate::onUpdateDownloaded()
{
    auto *finished = qobject_cast<InstallerDownload *>(sender());
    if (!finished)
        return;
    q->setProgress(0, -1);
    q->showPreviousPage();
    // Deletion waits for the event loop, as this object is still emitting the signal and is asked
    // for its outcome and error below. Once it is gone, download turns null and downloadUpdate can
    // run again.
    finished->deleteLater();

    switch (finished->outcome()) {
    case InstallerDownload::Saved:
        logMessage(manager, "Download of new installer succeeded.");
        offerToStartNewInstaller();
        break;
    case InstallerDownload::NotValid:
        logMessage(manager, "Downloaded file didn't validate");
        break;
    case InstallerDownload::Failed:
        logMessage(manager, "Download of new installer failed: %s",
                   qUtf8Printable(finished->errorString()));
        break;
    }
}

void InstallDialogPrivate::offerToStartNewInstaller()
{
    const auto answer = QMessageBox::question(
            q, InstallDialog::tr("Download complete"),
            InstallDialog::tr("Download complete. Would you like to start the new installer?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    // canonicalPath is empty for a file that does not exist, so this belongs after a saved
    // download. The folder becomes the new process's working directory.
    const QString folder = QFileInfo(savePath).canonicalPath();
    logMessage(manager, "Starting %s detached in %s", qUtf8Printable(savePath),
               qUtf8Printable(folder));
    qint64 pid = 0;
    if (QProcess::startDetached(savePath, {}, folder, &pid)) {
        logMessage(manager, "Starting succeeded with PID %d, closing now", int(pid));
        q->close();
    } else {
        logMessage(manager, "Starting failed");
    }
}

InstallDialog::InstallDialog(CoreManager *manager)
    : AbstractDialog(manager)
    , d(new InstallDialogPrivate(this, manager))
{
    setupFrame();
    // A proxy that wants a user name and password asks through this window;
    // an unattended run (-force) may have nobody to answer, so it never asks.
    if (!manager->isForce())
        manager->proxyCredentials()->setQuestion(this, [this](const QString &proxy, bool refused) {
            requestAttention();
            return ProxyCredentialsDialog::ask(this, proxy, refused);
        });
    // The question about administrator rights asks through this window in
    // every run, -force too; the elevated copy that it may start is not asked.
    manager->setElevationQuestion(this, [this](const ElevationQuestion &question) {
        requestAttention();
        switch (ElevationDialog::ask(this, question.title, question.text,
                                     ElevationDialog::OkButton::Shown, question.linkText)) {
        case ElevationDialog::Ok:
            return ElevationQuestion::Answer::Ok;
        case ElevationDialog::Link:
            return ElevationQuestion::Answer::Link;
        case ElevationDialog::Closed:
            break;
        }
        return ElevationQuestion::Answer::Closed;
    });
}

InstallDialog::~InstallDialog()
{
    delete d;
}

void InstallDialog::setupControls(QBoxLayout *mainLayout)
{
    d->installButton = new QPushButton(this);
    d->installButton->setObjectName(QStringLiteral("installButton"));
    connect(d->installButton, &QPushButton::clicked, d, &InstallDialogPrivate::onInstallClicked);
    d->installButton->setEnabled(false);

    d->closeButton = new QPushButton(this);
    d->closeButton->setObjectName(QStringLiteral("closeButton"));
    d->closeButton->hide();
    connect(d->closeButton, &QPushButton::clicked, this, &QWidget::close);

    connect(installer(), &InstallerManager::installed, d, &InstallDialogPrivate::onInstalled);

    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->addStretch();
    rowLayout->addWidget(d->installButton);
    rowLayout->addWidget(d->closeButton);
    rowLayout->addStretch();
    mainLayout->addWidget(row);

    connect(installer(), &InstallerManager::installInfoTextChanged, d,
            &InstallDialogPrivate::onInstallInfoTextChanged);
    connect(installer(), &InstallerManager::instructionsLoaded, d,
            &InstallDialogPrivate::onInstructionsLoaded);
    connect(installer(), &InstallerManager::installerUpdateAvailable, d,
            &InstallDialogPrivate::onInstallerUpdateAvailable);
    connect(installer(), &InstallerManager::installedVersionsChanged, d,
            &InstallDialogPrivate::updateVersionText);
    // The engine's own progress or error takes over from the wait for the
    // manifest; a retry after an error waits again.
    connect(installer(), &InstallerManager::failed, d, [this] { d->connectingTimer.stop(); });
    connect(installer(), &InstallerManager::statusMessage, d,
            [this] { d->connectingTimer.stop(); });
    connect(installer(), &InstallerManager::errorWithdrawn, d, [this] {
        if (!d->instructionsLoaded)
            d->connectingTimer.start();
    });
    d->connectingTimer.start();
    QTimer::singleShot(0, d, &InstallDialogPrivate::updateVersionText);

    d->retranslate();
}

void InstallDialog::alertLinkActivated(const QString &link)
{
    if (link == QLatin1String("#update"))
        d->downloadUpdate();
}

void InstallDialog::retranslateUi()
{
    d->retranslate();
}
