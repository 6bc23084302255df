#pragma once

#include "base/proxylogin.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user name and password of a proxy server that wants them:
// an information icon, what the proxy asks, the two fields, OK and Cancel.
// The answer is handed back and forgotten with the dialog.
class ProxyCredentialsDialog : public QDialog
{
    Q_OBJECT

public:
    // proxy is "host:port"; refused says that the last answer was turned down.
    ProxyCredentialsDialog(const QString &proxy, bool refused, QWidget *parent = nullptr);

    ProxyLogin login() const;

    // Asks modally; none when cancelled or closed.
    static std::optional<ProxyLogin> ask(QWidget *parent, const QString &proxy, bool refused);

protected:
    // A screen reader says the question as it opens.
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    QLabel *m_userLabel;
    QLineEdit *m_userEdit;
    QLabel *m_passwordLabel;
    QLineEdit *m_passwordEdit;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
};
