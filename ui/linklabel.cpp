#include "ui/linklabel.h"

#include "ui/accessibility.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>

namespace {

QString firstLinkIn(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                return format.anchorHref();
        }
    }
    return QString();
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    installAccessibleRoles();
    // Qt's keyboard access to links inside a label would make the label one
    // Tab stop and each link another, the first of them without any mark.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::NoFocus);
}

void LinkLabel::setRichText(const QString &text)
{
    setText(text);
    m_link = firstLinkIn(text);
    setFocusPolicy(m_link.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space;
    if (activates && !m_link.isEmpty()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        followLink();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::followLink()
{
    if (!m_link.isEmpty())
        emit linkActivated(m_link);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The frame shows whenever the label has the focus: a link is only ever
    // focused from the keyboard or by the window after an error.
    option.state |= QStyle::State_KeyboardFocusChange;
    option.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}
