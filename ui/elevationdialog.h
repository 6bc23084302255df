#pragma once

#include <QDialog>

class LinkLabel;
class QLabel;
class QPushButton;

// The question asked before an installation that needs administrator rights:
// an information icon, the question, an OK button and an optional link that
// stands for the other answer.
class ElevationDialog : public QDialog
{
    Q_OBJECT

public:
    // Closed: the close box or Escape, which never stand for OK.
    enum Answer { Closed = 0, Ok = 1, Link = 2 };
    enum class OkButton { Shown, Hidden };

    explicit ElevationDialog(QWidget *parent = nullptr);

    // Shows the link with the text, or hides it when the text is empty.
    void setLinkText(const QString &text);

    // Asks modally and returns the user's answer.
    [[nodiscard]] static Answer ask(QWidget *parent, const QString &title, const QString &text,
                                    OkButton okButton,
                   const QString &linkText);

protected:
    // A screen reader says the question as it opens.
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    LinkLabel *m_linkLabel;
    QPushButton *m_okButton;
};
