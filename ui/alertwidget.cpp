#include "ui/alertwidget.h"

#include "core/svgrender.h"
#include "ui/accessibility.h"
#include "ui/linklabel.h"
#include "ui/plaintext.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>

namespace {

struct AlertColours
{
    QColor background;
    QColor border;
    QColor text;
    QColor link;
    const char *icon; // an SVG resource painted in black, or null
};

// Types without a case get a white background, a transparent border and no icon. A type that gains
// an icon here also needs a name in typeName(), or screen readers have nothing to say for it.
AlertColours coloursOf(AlertType type)
{
    switch (type) {
    case AlertType::Info:
        return { QColor::fromRgb(0xd9edf7), QColor::fromRgb(0xbce8f1), QColor::fromRgb(0x31708f), QColor::fromRgb(0x245269),
                 ":/svg/info_circle.svg" };
    case AlertType::Success:
        return { QColor::fromRgb(0xdff0d8), QColor::fromRgb(0xd6e9c6), QColor::fromRgb(0x3c763d), QColor::fromRgb(0x2b542c),
                 ":/svg/check_circle.svg" };
    case AlertType::Warning:
        return { QColor::fromRgb(0xfcf8e3), QColor::fromRgb(0xfaebcc), QColor::fromRgb(0x8a6d3b), QColor::fromRgb(0x66512c), nullptr };
    case AlertType::Error:
        return { QColor::fromRgb(0xf2dede), QColor::fromRgb(0xebccd1), QColor::fromRgb(0xa94442), QColor::fromRgb(0x843534),
                 ":/svg/exclamation_circle.svg" };
    default:
        return { QColor::fromRgb(0xffffff), QColor(Qt::transparent), QColor::fromRgb(0x333333), QColor::fromRgb(0x000000),
                 nullptr };
    }
}

// What the icon of that kind says, for screen readers.
QString typeName(AlertType type)
{
    switch (type) {
    case AlertType::Info:
        return AlertWidget::tr("Information");
    case AlertType::Success:
        return AlertWidget::tr("Success");
    case AlertType::Error:
        return AlertWidget::tr("Error");
    default:
        return QString(); // no icon
    }
}

} // namespace

class AlertWidgetPrivate
{
public:
    AlertWidgetPrivate(AlertWidget *q, AlertCorners corners)
        : q(q)
        , corners(corners)
    { }

    void restyle();
    void onLinkActivated(const QString &link);

    AlertWidget *const q;
    int borders[4] = { 0, 0, 0, 0 }; // left, top, right, bottom
    AlertType type = AlertType::Info;
    AlertCorners corners;
    bool forwardLinks = false;
    QLabel *iconLabel = nullptr;
    LinkLabel *textLabel = nullptr;
    QString text; // as last set, before the links were restyled
};

void AlertWidgetPrivate::restyle()
{
    const AlertColours colours = coloursOf(type);

    // The label's own link colours would lose against the tinted background;
    // links get their colour from the style attribute added below.
    QPalette palette = textLabel->palette();
    for (QPalette::ColorRole role : { textLabel->foregroundRole(), QPalette::Link,
                                      QPalette::LinkVisited })
        palette.setBrush(QPalette::All, role, colours.text);
    textLabel->setPalette(palette);

    q->layout()->setContentsMargins(10, 10, 10, 10);

    if (!text.isEmpty()) {
        static const QRegularExpression anchor(QStringLiteral("<a([ ][^>]*)?>"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QString style = QStringLiteral(
                                      " style=\"font-weight:bold; text-decoration: underline; "
                                      "color:%1;\"")
                                      .arg(colours.link.name());
        QString styled;
        int copied = 0;
        QRegularExpressionMatchIterator matches = anchor.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            styled += text.midRef(copied, match.capturedStart() - copied);
            styled += QLatin1String("<a") + match.captured(1) + style + QLatin1Char('>');
            copied = match.capturedEnd();
        }
        styled += text.midRef(copied);
        textLabel->setRichText(styled);
    }
    q->update();
}

void AlertWidgetPrivate::onLinkActivated(const QString &link)
{
    // Forwarded links reach the owner as the plain href text, which need not be a valid URL.
    if (forwardLinks)
        emit q->linkActivated(link);
    else
        QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

AlertWidget::AlertWidget(AlertType type, AlertCorners corners, QWidget *parent)
    : QWidget(parent)
    , d(new AlertWidgetPrivate(this, corners))
{
    installAccessibleRoles();
    d->iconLabel = new QLabel(this);
    QMargins iconMargins = d->iconLabel->contentsMargins();
    iconMargins.setRight(10);
    d->iconLabel->setContentsMargins(iconMargins);
    d->iconLabel->setObjectName(QStringLiteral("iconLabel"));

    d->textLabel = new LinkLabel(this);
    d->textLabel->setWordWrap(true);
    d->textLabel->setObjectName(QStringLiteral("textLabel"));
    connect(d->textLabel, &QLabel::linkActivated, this,
            [this](const QString &link) { d->onLinkActivated(link); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(d->iconLabel, 0, Qt::AlignTop);
    layout->addWidget(d->textLabel, 1);

    d->iconLabel->hide();
    setType(type);
}

AlertWidget::~AlertWidget()
{
    delete d;
}

void AlertWidget::setType(AlertType type)
{
    d->type = type;
    const AlertColours colours = coloursOf(type);
    d->iconLabel->setPixmap(colours.icon ? recoloredSvgPixmap(QString::fromLatin1(colours.icon),
                                                              QColor(Qt::black), colours.text,
                                                              QSize(20, 20))
                                         : QPixmap());
    d->iconLabel->setAccessibleName(typeName(type));
    setAccessibleDescription(typeName(type));
    d->restyle();
}

void AlertWidget::setText(const QString &text)
{
    if (text == d->text)
        return;
    d->text = text;
    d->textLabel->setRichText(text);
    // A screen reader says the banner's words when it is announced.
    setAccessibleName(plainText(text));
    d->restyle();
}

void AlertWidget::setIconVisible(bool visible)
{
    // The constructor hides the icon, so an owner that wants it has to ask for it; changing the
    // type does not show it.
    d->iconLabel->setVisible(visible);
}

// The values act as switches: anything above 0 gives a line one pixel wide, so 5 looks the same as
// 1.
void AlertWidget::setBorders(int left, int top, int right, int bottom)
{
    d->borders[0] = left;
    d->borders[1] = top;
    d->borders[2] = right;
    d->borders[3] = bottom;
    updateGeometry();
}

void AlertWidget::setForwardLinks(bool forward)
{
    d->forwardLinks = forward;
}

void AlertWidget::paintEvent(QPaintEvent *)
{
    const AlertColours colours = coloursOf(d->type);
    QPainter painter(this);
    const int right = width() - 1;
    const int bottom = height() - 1;

    if (d->corners == AlertCorners::Rounded) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, right, bottom), 4, 4, Qt::AbsoluteSize);
        painter.fillPath(path, colours.background);
    } else {
        painter.fillRect(QRect(QPoint(0, 0), QPoint(width() - 2, height() - 2)),
                         colours.background);
    }

    painter.setPen(QPen(colours.border, 1));
    if (d->borders[0] > 0)
        painter.drawLine(0, 0, 0, bottom);
    if (d->borders[1] > 0)
        painter.drawLine(0, 0, right, 0);
    if (d->borders[2] > 0)
        painter.drawLine(right, 0, right, bottom);
    if (d->borders[3] > 0)
        painter.drawLine(0, bottom, right, bottom);
}
