#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The question asked before an installation that needs administrator rights:
// an information icon, the question, an OK button and an optional link that
// stands for the other answer.
class ElevationDialog : public QDialog
{
    Q_OBJECT

public:
    enum Answer { Ok = 1, Link = 2 };
    enum class OkButton { Shown, Hidden };

    explicit ElevationDialog(QWidget *parent = nullptr);

    // Shows the link with the text, or hides it when the text is empty.
    void setLinkText(const QString &text);

    // Asks modally. Returns Ok when the user pressed OK or closed the dialog
    // (close box, Escape), Link when the user clicked the link.
    static int ask(QWidget *parent, const QString &title, const QString &text, OkButton okButton,
                   const QString &linkText);

private:
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    QLabel *m_linkLabel;
    QPushButton *m_okButton;
};
