#include "ui/uninstalldialog.h"

#include "core/coremanager.h"
#include "engine/installermanager.h"
#include "settings/settings.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

UninstallDialog::UninstallDialog(CoreManager *manager)
    : AbstractDialog(manager)
{
    setupFrame();
    // Started with "force" (a silent removal, as scripts run it), the question
    // answers itself and the window closes once the removal is done.
    if (manager->isForce())
        QTimer::singleShot(0, this, &UninstallDialog::onAccepted);
}

void UninstallDialog::setupControls(QBoxLayout *mainLayout)
{
    // The box lives in its row from the start: moving it there later would
    // take the focus from No again.
    auto *row = new QWidget(this);
    m_buttons = new QDialogButtonBox(row);
    // Enter presses the button that has the focus, as on Windows; only while
    // none has it, Enter means the default, No: removing is the answer that
    // cannot be taken back, so a stray Enter keeps the application.
    QPushButton *yes = m_buttons->addButton(QDialogButtonBox::Yes);
    yes->setAutoDefault(true);
    yes->setDefault(false);
    QPushButton *close = m_buttons->addButton(QDialogButtonBox::Close);
    close->setAutoDefault(true);
    close->setDefault(false);
    QPushButton *no = m_buttons->addButton(QDialogButtonBox::No);
    no->setAutoDefault(true);
    no->setDefault(true);
    no->setFocus();

    connect(installer(), &InstallerManager::uninstalled, this, &UninstallDialog::onUninstalled);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UninstallDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->addWidget(m_buttons);
    mainLayout->addWidget(row);

    close->hide();
    retranslateUi();
}

void UninstallDialog::retranslateUi()
{
    setInfoText(tr("Are you sure you want to delete %1 and all of it's components?")
                        .arg(Settings::vendorText()));
    m_buttons->button(QDialogButtonBox::Yes)
            ->setAccessibleDescription(tr("Removes %1.").arg(Settings::productWord()));
    m_buttons->button(QDialogButtonBox::No)
            ->setAccessibleDescription(tr("Keeps %1 and closes this window.")
                                               .arg(Settings::productWord()));
    m_buttons->button(QDialogButtonBox::Close)->setAccessibleDescription(tr("Closes this window."));
}

void UninstallDialog::onAccepted()
{
    m_buttons->setEnabled(false);
    manager()->startUninstall();
}

void UninstallDialog::onUninstalled()
{
    m_buttons->button(QDialogButtonBox::Yes)->hide();
    m_buttons->button(QDialogButtonBox::No)->hide();
    m_buttons->button(QDialogButtonBox::Close)->show();
    showSuccess(tr("Finished.<br/>You may close this window now."));
    m_buttons->setEnabled(true);
    // Enter closes, as a click does.
    QPushButton *close = m_buttons->button(QDialogButtonBox::Close);
    close->setDefault(true);
    close->setFocus();
    if (manager()->isForce())
        closeWhenFinished();
}
