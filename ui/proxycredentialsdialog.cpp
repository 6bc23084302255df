#include "ui/proxycredentialsdialog.h"

#include "ui/accessibility.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The widgets are created in the order of their declaration, which also gives the tab order: user
// name, password, OK, Cancel.
ProxyCredentialsDialog::ProxyCredentialsDialog(const QString &proxy, bool refused, QWidget *parent)
    : QDialog(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(this))
    , m_userLabel(new QLabel(this))
    , m_userEdit(new QLineEdit(this))
    , m_passwordLabel(new QLabel(this))
    , m_passwordEdit(new QLineEdit(this))
    , m_okButton(new QPushButton(this))
    , m_cancelButton(new QPushButton(this))
{
    const QIcon icon(QStringLiteral(":/svg/information.svg"));
    setWindowIcon(icon);
    setWindowTitle(tr("Proxy Login"));

    m_iconLabel->setFixedSize(32, 32);
    m_iconLabel->setPixmap(icon.pixmap(32, 32, QIcon::Normal, QIcon::Off));

    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setWordWrap(true);
    m_textLabel->setMinimumWidth(300);
    // The host name comes from the system's settings: shown as text, never
    // as markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setText(
            refused ? tr("The proxy server %1 did not accept the user name and "
                         "password. Please enter them again.")
                              .arg(proxy)
                    : tr("The proxy server %1 needs a user name and password.").arg(proxy));

    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_userLabel->setText(tr("User name:"));
    m_userLabel->setBuddy(m_userEdit);
    m_passwordLabel->setText(tr("Password:"));
    m_passwordLabel->setBuddy(m_passwordEdit);

    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(tr("OK"));
    m_okButton->setDefault(true);
    // The field starts empty and textChanged comes only with a change, so the first state is set
    // by hand. While the button is disabled, Enter does not accept the dialog either.
    m_okButton->setEnabled(false);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setText(tr("Cancel"));
    // Only the user name is required; an empty password can be confirmed. Nothing is trimmed, so a
    // single space counts as a name.
    connect(m_userEdit, &QLineEdit::textChanged, this,
            [this](const QString &user) { m_okButton->setEnabled(!user.isEmpty()); });
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Created without a parent: addLayout hands each inner layout to the one that takes it, and
    // the outermost belongs to the dialog.
    auto *fields = new QFormLayout;
    fields->addRow(m_userLabel, m_userEdit);
    fields->addRow(m_passwordLabel, m_passwordEdit);

    auto *textColumn = new QVBoxLayout;
    textColumn->addWidget(m_textLabel);
    textColumn->addLayout(fields);

    auto *upperRow = new QHBoxLayout;
    upperRow->addWidget(m_iconLabel, 0, Qt::AlignTop);
    upperRow->addLayout(textColumn, 1);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_okButton);
    buttonRow->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(upperRow);
    layout->addLayout(buttonRow);
}

ProxyLogin ProxyCredentialsDialog::login() const
{
    return { m_userEdit->text(), m_passwordEdit->text() };
}

std::optional<ProxyLogin> ProxyCredentialsDialog::ask(QWidget *parent, const QString &proxy,
                                                      bool refused)
{
    // The parent may close while the question is open and take the dialog
    // with it.
    QPointer<ProxyCredentialsDialog> dialog = new ProxyCredentialsDialog(proxy, refused, parent);
    // The pointer is tested after exec() has returned, as it turns null if the dialog was
    // destroyed meanwhile.
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
    std::optional<ProxyLogin> answer;
    if (accepted)
        answer = dialog->login();
    // Without this the dialog would live on as a child of its parent after each question. Deleting
    // a null pointer does nothing.
    delete dialog;
    return answer;
}

void ProxyCredentialsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    announce(m_textLabel);
}
