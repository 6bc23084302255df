#pragma once

#include "ui/progressmilestones.h"

#include <QDialog>
#include <QFont>
#include <QString>

struct InstallerError;

class AlertWidget;
class DownloadWatch;
class CoreManager;
class InstallerManager;
class LinkLabel;
class QAction;
class QBoxLayout;
class QLabel;
class QProgressBar;
class QStackedWidget;
class TaskbarProgress;

// The frame of both installer windows: an information banner, the logo and a
// stack of three pages that follow the engine (welcome text; progress bar
// with status line; a large error or success banner with "Try again" and
// "Contact support"). Subclasses add their button row and texts. The window
// opens centred at its preferred size; later changes only let it grow where
// the content needs more room, without moving it.
class AbstractDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AbstractDialog(CoreManager *manager);

    // Resizes to the size hint and centres on the screen until the window
    // has been shown there; from then on it only grows where its content
    // needs more room, and keeps its place.
    void adjustAndCenter();

protected:
    // Builds the frame; the last step of each subclass's constructor, since
    // it calls the hooks below.
    void setupFrame();

    // The subclass appends its rows, at the bottom of the window.
    virtual void setupControls(QBoxLayout *mainLayout) = 0;
    // A link in the top banner was clicked.
    virtual void alertLinkActivated(const QString &link);
    virtual void retranslateUi() = 0;

    CoreManager *manager() const { return m_manager; }
    InstallerManager *installer() const { return m_installer; }

    void showInfo(const QString &text);
    // A maximum of 0 shows a busy bar; one below 0 hides the bar and the
    // status line.
    void setProgress(int value, int max);
    int progressValue() const;
    void setInfoText(const QString &text);
    void setStatusMessage(const QString &text);
    void showSuccess(const QString &text);
    // Shows the error with its text and, when it is recoverable, "Try
    // again"; the log says what the user was shown.
    void showError(const InstallerError &error);
    // Takes back the error shown last, as another attempt runs.
    void withdrawError();
    // A question of the window waits for the user: its taskbar button
    // flashes unless a window of the installer is in front.
    void requestAttention();
    // The text shown for the error, in the user's language.
    static QString errorText(const InstallerError &error);
    // The line shown under it that says why, where the engine knows; empty
    // otherwise.
    static QString causeText(const InstallerError &error);
    void showPreviousPage();
    // Closes the window after a pause that lets the user read the result and
    // the last report to the setup service go out.
    void closeWhenFinished();

    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildPages();
    void retranslateLinks();
    void contactSupport();
    void copyDetails();
    void setCopyLinkText(const QString &text);
    void enterPage(QWidget *page);
    void showErrorBanner();
    void focusAfterError();

    // Where the window stands: centred by adjustAndCenter() and then shown
    // there, it keeps its place.
    enum class Placement { Unplaced, Centred, Placed };

    CoreManager *const m_manager;
    InstallerManager *const m_installer;
    AlertWidget *m_alert = nullptr;
    QFont m_infoFont;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_previousPage = nullptr;
    QWidget *m_welcomePage = nullptr;
    QLabel *m_infoLabel = nullptr;
    QWidget *m_progressPage = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_paceLabel = nullptr;
    DownloadWatch *m_downloadWatch = nullptr;
    TaskbarProgress *m_taskbar = nullptr;
    QWidget *m_messagePage = nullptr;
    AlertWidget *m_messageAlert = nullptr;
    QWidget *m_linkRow = nullptr;
    LinkLabel *m_retryLabel = nullptr;
    LinkLabel *m_supportLabel = nullptr;
    LinkLabel *m_copyLabel = nullptr;
    // The error on screen and its cause, as shown; empty when none is.
    QString m_shownError;
    QString m_shownCause;
    QAction *m_aboutQtAction = nullptr;
    QAction *m_aboutAction = nullptr;
    Placement m_placement = Placement::Unplaced;
    ProgressMilestones m_milestones;
    // A milestone was reached: the status that follows is announced.
    bool m_milestonePending = false;
};
