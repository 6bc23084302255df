#pragma once

#include "ui/abstractdialog.h"

class QDialogButtonBox;

// The window of the uninstall mode: asks whether to remove the application
// (No is the default), follows the removal through the frame's pages and
// ends with a Close button.
class UninstallDialog : public AbstractDialog
{
    Q_OBJECT

public:
    explicit UninstallDialog(CoreManager *manager);

protected:
    void setupControls(QBoxLayout *mainLayout) override;
    void retranslateUi() override;

private:
    void onAccepted();
    void onUninstalled();

    QDialogButtonBox *m_buttons = nullptr;
};
