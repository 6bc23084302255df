#pragma once

#include <QLabel>

// A label whose rich text holds a link, as Windows shows links in dialogs:
// one Tab stop for the whole label, a focus frame while it has the focus, and
// Enter or Space follow the (first) link as a click does. A text without a
// link takes no focus.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    // Sets the text and, from the links in it, whether Tab stops here.
    void setRichText(const QString &text);
    // The first link's target; empty when the text has none.
    QString link() const { return m_link; }
    // Follows the link as a click does, when there is one: from the keyboard
    // or a screen reader.
    void followLink();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_link; // the first link's target; empty when the text has none
};
