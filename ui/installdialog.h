#pragma once

#include "ui/abstractdialog.h"

class InstallDialogPrivate;

// The window of the install and update modes: the frame with an "Install"
// button (or "Download and Install Update") that becomes "Close" once the
// application is installed. It also offers the download of a newer build of
// the installer itself when the manifest announces one.
class InstallDialog : public AbstractDialog
{
    Q_OBJECT

public:
    explicit InstallDialog(CoreManager *manager);
    ~InstallDialog() override;

protected:
    void setupControls(QBoxLayout *mainLayout) override;
    void alertLinkActivated(const QString &link) override;
    void retranslateUi() override;

private:
    friend class InstallDialogPrivate;
    InstallDialogPrivate *const d;
};
