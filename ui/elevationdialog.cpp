#include "ui/elevationdialog.h"

#include "ui/accessibility.h"
#include "ui/linklabel.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

ElevationDialog::ElevationDialog(QWidget *parent)
    : QDialog(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(this))
    , m_linkLabel(new LinkLabel(this))
    , m_okButton(new QPushButton(this))
{
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_iconLabel->setFixedSize(32, 32);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setAlignment(Qt::AlignTop);
    m_textLabel->setWordWrap(true);
    m_textLabel->setMinimumSize(300, 100);

    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    m_okButton->setObjectName(QStringLiteral("okButton"));

    auto *upperRow = new QHBoxLayout;
    upperRow->addWidget(m_iconLabel, 0, Qt::AlignTop);
    upperRow->addWidget(m_textLabel, 1, Qt::AlignTop);

    auto *lowerRow = new QHBoxLayout;
    lowerRow->addWidget(m_linkLabel);
    lowerRow->addStretch();
    lowerRow->addWidget(m_okButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(upperRow);
    layout->addLayout(lowerRow);

    m_okButton->setText(tr("OK"));
    // The answers are exec()'s results; closing gives QDialog's rejected
    // code, which is Closed.
    connect(m_okButton, &QPushButton::clicked, this, [this] { done(Ok); });
    connect(m_linkLabel, &QLabel::linkActivated, this, [this] { done(Link); });
}

void ElevationDialog::setLinkText(const QString &text)
{
    m_linkLabel->setRichText(QStringLiteral("<a href='#'>%1</a>").arg(text));
    m_linkLabel->setAccessibleName(text);
    m_linkLabel->setVisible(!text.isEmpty());
}

ElevationDialog::Answer ElevationDialog::ask(QWidget *parent, const QString &title,
                                             const QString &text, OkButton okButton,
                                             const QString &linkText)
{
    auto *dialog = new ElevationDialog(parent);
    // exec() deletes it once answered, also when there is no parent to do so.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon icon(QStringLiteral(":/svg/information.svg"));
    dialog->setWindowIcon(icon);
    dialog->setWindowTitle(title);
    dialog->m_iconLabel->setPixmap(icon.pixmap(32, 32, QIcon::Normal, QIcon::Off));
    dialog->m_textLabel->setText(text);
    dialog->m_okButton->setVisible(okButton == OkButton::Shown);
    // Enter answers OK until the user moves on to the link.
    if (okButton == OkButton::Shown) {
        dialog->m_okButton->setDefault(true);
        dialog->m_okButton->setFocus();
    }
    dialog->setLinkText(linkText);
    return Answer(dialog->exec());
}

void ElevationDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    announce(m_textLabel);
}
