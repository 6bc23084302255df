#pragma once

#include <QDialog>

class AboutDialogPrivate;

// Technical facts for support cases: the machine's architecture and bitness,
// the installer's own architecture, the Windows version and the TLS library.
// Opened by a hidden key chord of the installer windows; the caller runs it
// with exec().
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    void retranslate();

private:
    AboutDialogPrivate *const d;
};
