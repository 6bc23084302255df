#include "ui/abstractdialog.h"

#include "base/logline.h"
#include "base/logmanager.h"
#include "base/logmessage.h"
#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "core/screen.h"
#include "core/svgrender.h"
#include "engine/installermanager.h"
#include "settings/settings.h"
#include "ui/aboutdialog.h"
#include "ui/accessibility.h"
#include "ui/alertwidget.h"
#include "ui/downloadwatch.h"
#include "ui/errordetails.h"
#include "ui/linklabel.h"
#include "ui/plaintext.h"
#include "ui/taskbarprogress.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// After the installation the success page stays readable for a moment.
constexpr int closeDelayWhenFinished = 1500; // ms

LinkLabel *linkLabel(QWidget *parent, const char *name)
{
    auto *label = new LinkLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// Creates no widgets here: setupFrame() calls the pure virtual setupControls(), and during a base
// class constructor such a call cannot reach the subclass.
AbstractDialog::AbstractDialog(CoreManager *manager)
    : QDialog(nullptr)
    , m_manager(manager)
    , m_installer(manager->installerManager())
{
}

void AbstractDialog::setupFrame()
{
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logoLabel"));
    QPalette logoPalette = logo->palette();
    logoPalette.setBrush(QPalette::All, QPalette::Window, Qt::white);
    logo->setPalette(logoPalette);
    logo->setAlignment(Qt::AlignCenter);
    logo->setBackgroundRole(QPalette::Window);
    logo->setAutoFillBackground(true);
    logo->setPixmap(renderSvgFile(QStringLiteral(":/svg/logo.svg"), 250, 0));
    logo->setContentsMargins(20, 20, 20, 20);
    logo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    logo->setAccessibleName(Settings::productWord());

    // Hidden chords for support cases; the windows have no menu.
    m_aboutQtAction = new QAction(this);
    m_aboutQtAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q, Qt::CTRL + Qt::Key_T));
    m_aboutQtAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(m_aboutQtAction);
    connect(m_aboutQtAction, &QAction::triggered, this,
            [this] { QMessageBox::aboutQt(this, QString()); });

    m_aboutAction = new QAction(this);
    m_aboutAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_A, Qt::CTRL + Qt::Key_B));
    m_aboutAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(m_aboutAction);
    connect(m_aboutAction, &QAction::triggered, this, [this] {
        AboutDialog about(this);
        about.exec();
    });

    m_alert = new AlertWidget(AlertType::Info, AlertCorners::Square, this);
    m_alert->setObjectName(QStringLiteral("alert"));
    m_alert->setForwardLinks(true);
    m_alert->setBorders(0, 0, 0, 1);
    m_alert->hide();
    connect(m_alert, &AlertWidget::linkActivated, this,
            [this](const QString &link) { alertLinkActivated(link); });

    buildPages();
    m_taskbar = new TaskbarProgress(this);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(m_alert);
    mainLayout->addWidget(logo, 0, Qt::AlignCenter);
    mainLayout->addWidget(m_pages);
    mainLayout->addStretch();

    connect(m_installer, &InstallerManager::failed, this, &AbstractDialog::showError);
    connect(m_installer, &InstallerManager::errorWithdrawn, this, &AbstractDialog::withdrawError);
    connect(m_installer, &InstallerManager::progressed, this, &AbstractDialog::setProgress);
    connect(m_installer, &InstallerManager::downloadProgressed, m_downloadWatch,
            &DownloadWatch::progressed);
    connect(m_installer, &InstallerManager::statusMessage, this,
            &AbstractDialog::setStatusMessage);
    connect(m_installer, &InstallerManager::closeRequested, this,
            &AbstractDialog::closeWhenFinished);

    setWindowIcon(QIcon(QStringLiteral(":/svg/icon.svg")));
    QString title = Settings::applicationName() + QLatin1Char(' ')
            + Settings::applicationVersion();
    if (m_manager->isBeta())
        title += QLatin1String(" (Beta)");
    setWindowTitle(title);

    setupControls(mainLayout);
    retranslateLinks();
    setMinimumSize(400, 275);
}

void AbstractDialog::buildPages()
{
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));

    m_welcomePage = new QWidget(m_pages);
    m_welcomePage->setObjectName(QStringLiteral("welcomePage"));
    m_infoLabel = new QLabel(m_welcomePage);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setFont(m_infoFont);
    // Always rich text: the engine's install text comes escaped, with only
    // the markup that loads nothing (engine/installinfotext.h).
    m_infoLabel->setTextFormat(Qt::RichText);
    m_infoLabel->setWordWrap(true);
    QMargins infoMargins = m_infoLabel->contentsMargins();
    infoMargins.setBottom(10);
    m_infoLabel->setContentsMargins(infoMargins);
    auto *welcomeLayout = new QVBoxLayout(m_welcomePage);
    welcomeLayout->addWidget(m_infoLabel);
    welcomeLayout->addStretch();

    m_messagePage = new QWidget(m_pages);
    m_messagePage->setObjectName(QStringLiteral("messagePage"));
    // Made in its page before the links, so that a screen reader walking the
    // page comes to the error first.
    m_messageAlert = new AlertWidget(AlertType::Error, AlertCorners::Rounded, m_messagePage);
    m_messageAlert->setObjectName(QStringLiteral("messageAlert"));
    m_messageAlert->hide();
    m_retryLabel = linkLabel(m_messagePage, "retryLabel");
    m_supportLabel = linkLabel(m_messagePage, "supportLabel");
    m_copyLabel = linkLabel(m_messagePage, "copyLabel");
    // Trying again may bring the proxy question back that was cancelled.
    connect(m_retryLabel, &QLabel::linkActivated, m_manager->proxyCredentials(),
            &ProxyCredentialStore::askAgain);
    connect(m_retryLabel, &QLabel::linkActivated, m_installer, &InstallerManager::retry);
    connect(m_supportLabel, &QLabel::linkActivated, this, &AbstractDialog::contactSupport);
    connect(m_copyLabel, &QLabel::linkActivated, this, &AbstractDialog::copyDetails);
    m_linkRow = new QWidget(m_messagePage);
    m_linkRow->setObjectName(QStringLiteral("linkRow"));
    auto *linkLayout = new QHBoxLayout(m_linkRow);
    linkLayout->addStretch();
    linkLayout->addWidget(m_retryLabel);
    linkLayout->addWidget(m_supportLabel);
    linkLayout->addWidget(m_copyLabel);
    m_linkRow->hide();
    auto *messageLayout = new QVBoxLayout(m_messagePage);
    messageLayout->addWidget(m_messageAlert);
    messageLayout->addWidget(m_linkRow);
    messageLayout->addStretch();

    m_progressPage = new QWidget(m_pages);
    m_progressPage->setObjectName(QStringLiteral("progressPage"));
    m_progressBar = new QProgressBar(m_progressPage);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setMaximum(100);
    m_progressBar->setValue(50);
    m_statusLabel = new QLabel(m_progressPage);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The window keeps its size while the text changes: a longer one wraps
    // instead of being cut off.
    m_statusLabel->setWordWrap(true);
    // Speed and time left, or that the network keeps the download waiting.
    // Its line is there from the start, so that the window does not grow
    // when the first speed shows.
    m_paceLabel = new QLabel(m_progressPage);
    m_paceLabel->setObjectName(QStringLiteral("paceLabel"));
    m_paceLabel->setWordWrap(true);
    m_paceLabel->setMinimumHeight(m_paceLabel->fontMetrics().height());
    m_downloadWatch = new DownloadWatch(this);
    connect(m_downloadWatch, &DownloadWatch::textChanged, m_paceLabel, &QLabel::setText);
    connect(m_downloadWatch, &DownloadWatch::stalled, this, [this] { announce(m_paceLabel); });
    auto *progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->addWidget(m_progressBar);
    progressLayout->addWidget(m_statusLabel);
    progressLayout->addWidget(m_paceLabel);
    progressLayout->addStretch();

    m_pages->addWidget(m_welcomePage);
    m_pages->addWidget(m_messagePage);
    m_pages->addWidget(m_progressPage);
    m_pages->setCurrentWidget(m_welcomePage);
    m_previousPage = m_welcomePage;
}

// Does nothing by default, so that only a subclass that puts links into the top banner has to
// override it.
void AbstractDialog::alertLinkActivated(const QString &) { }

void AbstractDialog::retranslateLinks()
{
    m_retryLabel->setRichText(QStringLiteral("<a href='#retry'>%1</a>").arg(tr("Try again")));
    m_retryLabel->setAccessibleName(tr("Try again"));
    m_retryLabel->setAccessibleDescription(tr("Starts the failed step again."));
    m_supportLabel->setRichText(
            QStringLiteral("<a href='#support'>%1</a>").arg(tr("Contact support")));
    m_supportLabel->setAccessibleName(tr("Contact support"));
    m_supportLabel->setAccessibleDescription(tr("Writes a mail to support about this error."));
    setCopyLinkText(tr("Copy details"));
    m_copyLabel->setAccessibleDescription(
            tr("Copies the error, its cause and the installer's log to the clipboard."));
    m_progressBar->setAccessibleName(tr("Progress"));
}

void AbstractDialog::adjustAndCenter()
{
    // Once the user has seen the window where it is, it stays there: it grows
    // when its content needs more room, and never moves or shrinks back.
    if (m_placement == Placement::Placed) {
        // Wrapped text needs its height at the width the window has, which
        // may be less than the size hint's guess.
        const int width = qMax(this->width(), sizeHint().width());
        const int needed = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        resize(width, qMax(height(), needed));
        return;
    }
    resize(sizeHint());
    centerOnScreen(this);
    m_placement = isVisible() ? Placement::Placed : Placement::Centred;
}

void AbstractDialog::showEvent(QShowEvent *event)
{
    if (m_placement == Placement::Centred)
        m_placement = Placement::Placed;
    QDialog::showEvent(event);
}

void AbstractDialog::showInfo(const QString &text)
{
    m_alert->setType(AlertType::Info);
    m_alert->setIconVisible(true);
    m_alert->setText(text);
    m_alert->show();
    adjustAndCenter();
    announce(m_alert);
}

// Remembers the page that the progress page replaces, so that the window can
// go back to it when a side task (the installer's own download) ends.
void AbstractDialog::enterPage(QWidget *page)
{
    m_previousPage = m_pages->currentWidget();
    m_pages->setCurrentWidget(page);
}

void AbstractDialog::setProgress(int value, int max)
{
    m_taskbar->progressed(value, max);
    if (max < 0) {
        m_progressBar->hide();
        m_statusLabel->hide();
        m_downloadWatch->stop();
        m_milestones.reset();
        m_milestonePending = false;
    } else {
        if (m_milestones.reached(value, max))
            m_milestonePending = true;
        // The value first: one above the old maximum is only taken with the
        // next report. A maximum of 0 (a download of unknown size) makes the
        // bar a busy indicator, beside the status with the bytes so far.
        m_progressBar->setValue(value);
        m_progressBar->setMaximum(max);
        m_progressBar->show();
        m_statusLabel->show();
        if (m_pages->currentWidget() == m_progressPage)
            return;
        enterPage(m_progressPage);
    }
    adjustAndCenter();
}

int AbstractDialog::progressValue() const
{
    return m_progressBar->value();
}

void AbstractDialog::setInfoText(const QString &text)
{
    m_infoLabel->setText(text);
    adjustAndCenter();
}

void AbstractDialog::setStatusMessage(const QString &text)
{
    m_statusLabel->setText(text);
    const bool entering = m_pages->currentWidget() != m_progressPage;
    if (entering) {
        enterPage(m_progressPage);
        adjustAndCenter();
    }
    // The first status, and those at the progress's milestones, are said.
    if ((entering || m_milestonePending) && m_statusLabel->isVisibleTo(this)) {
        m_milestonePending = false;
        announce(m_statusLabel);
    }
}

void AbstractDialog::showSuccess(const QString &text)
{
    m_downloadWatch->stop();
    m_messageAlert->setType(AlertType::Success);
    m_messageAlert->setIconVisible(true);
    m_messageAlert->setText(text);
    m_messageAlert->show();
    m_linkRow->hide();
    m_pages->setCurrentWidget(m_messagePage);
    adjustAndCenter();
    announce(m_messageAlert);
    m_taskbar->finished();
}

void AbstractDialog::showError(const InstallerError &error)
{
    const QString text = errorText(error);
    const QString cause = causeText(error);
    const bool recoverable = error.isRecoverable();
    // The log that reaches support says what the user was shown, not only why.
    logMessage(m_manager, "Error shown: %s (recoverable: %s)", qUtf8Printable(text),
               recoverable ? "yes" : "no");
    if (!cause.isEmpty())
        logMessage(m_manager, "Cause shown: %s", qUtf8Printable(cause));
    m_shownError = text;
    m_shownCause = cause;
    setCopyLinkText(tr("Copy details"));
    m_downloadWatch->stop();
    showErrorBanner();
    QString shown = text + QLatin1String("<br/>");
    if (!cause.isEmpty())
        shown += cause + QLatin1String("<br/>");
    m_messageAlert->setText(shown + tr("It might help to restart this installer or your system"));
    m_pages->setCurrentWidget(m_messagePage);
    m_linkRow->show();
    m_retryLabel->setVisible(recoverable);
    m_supportLabel->setVisible(!Settings::supportAddress().isEmpty());
    adjustAndCenter();
    focusAfterError();
    announce(m_messageAlert);
    m_taskbar->failed();
}

// The control that had the focus is disabled or hidden now (Install, the
// removal's buttons): the focus goes to what the user can do next.
void AbstractDialog::focusAfterError()
{
    if (m_retryLabel->isVisibleTo(this)) {
        m_retryLabel->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget *widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if (widget->isVisibleTo(this) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void AbstractDialog::withdrawError()
{
    m_shownError.clear();
    m_shownCause.clear();
    showErrorBanner();
    m_linkRow->hide();
    m_messageAlert->setText(QString());
    if (m_pages->currentWidget() == m_messagePage && m_previousPage)
        m_pages->setCurrentWidget(m_previousPage);
    adjustAndCenter();
}

void AbstractDialog::requestAttention()
{
    m_taskbar->needsUser();
}

void AbstractDialog::showErrorBanner()
{
    m_messageAlert->setIconVisible(true);
    m_messageAlert->setType(AlertType::Error);
    m_messageAlert->show();
}

void AbstractDialog::showPreviousPage()
{
    if (m_previousPage)
        m_pages->setCurrentWidget(m_previousPage);
}

void AbstractDialog::closeWhenFinished()
{
    // The timer is bound to this window, so it does not fire if the window is destroyed during the
    // pause.
    QTimer::singleShot(closeDelayWhenFinished, this, &QWidget::close);
}

void AbstractDialog::contactSupport()
{
    m_manager->enqueueAction(QStringLiteral("failed"),
                             joinLogLines(m_manager->logManager()->lines()), QueuePlace::Back);

    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(Settings::supportAddress(), QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       tr("Installation Error (inst_%1)").arg(m_manager->uid()));
    // The body says what the window showed; the log went to the setup
    // service above, and is too long for a mail address.
    QString body = tr(
            "Please describe your problem here. Don't forget to add your customer number:\r\n\r\n");
    if (!m_shownError.isEmpty())
        body += QStringLiteral("\r\n") + windowsText(m_shownError);
    if (!m_shownCause.isEmpty())
        body += QStringLiteral("\r\n") + windowsText(m_shownCause);
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);

    logMessage(m_manager, "Opening '%s'", qUtf8Printable(url.toString()));
    QDesktopServices::openUrl(url);
}

void AbstractDialog::copyDetails()
{
    QGuiApplication::clipboard()->setText(errorDetails(
            windowTitle(), m_shownError, m_shownCause, m_manager->logManager()->lines()));
    logMessage(m_manager, "Error details copied to the clipboard");
    // The link says it is done; it copies again when followed again.
    setCopyLinkText(tr("Details copied"));
    announce(m_copyLabel);
}

void AbstractDialog::setCopyLinkText(const QString &text)
{
    m_copyLabel->setRichText(QStringLiteral("<a href='#copy'>%1</a>").arg(text));
    m_copyLabel->setAccessibleName(text);
}

void AbstractDialog::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Ended by hand because a widget may have only one active painter, and the base class gets its
    // turn to paint next.
    painter.end();
    QDialog::paintEvent(event);
}

void AbstractDialog::closeEvent(QCloseEvent *event)
{
    m_installer->cleanUp();
    QDialog::closeEvent(event);
}

// QDialog takes Escape for reject(), which hides the window without a close
// event and so around the clean-up above; Escape closes it as the close box
// does.
void AbstractDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AbstractDialog::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed. The frame renews its own
    // texts and then has the subclass renew the others; both need the widgets from setupFrame().
    if (event->type() == QEvent::LanguageChange) {
        retranslateLinks();
        retranslateUi();
    }
    QDialog::changeEvent(event);
}
