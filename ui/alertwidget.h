#pragma once

#include <QWidget>

class AlertWidgetPrivate;

// The kinds of banner, each with its own colour scheme. Any other value draws
// a plain white banner.
enum class AlertType : int {
    Info = 1,
    Success = 2,
    Warning = 3,
    Error = 4,
};

// Whether a banner's corners are rounded.
enum class AlertCorners { Square, Rounded };

// A coloured message banner: an optional icon and a word-wrapped rich text on
// a tinted background. Links in the text are drawn bold, underlined and in the
// kind's link colour, so they stand out from the tinted text around them.
class AlertWidget : public QWidget
{
    Q_OBJECT

public:
    AlertWidget(AlertType type, AlertCorners corners, QWidget *parent = nullptr);
    ~AlertWidget() override;

    void setType(AlertType type);
    void setText(const QString &text);
    void setIconVisible(bool visible);
    // A value above 0 draws a one-pixel line along that edge.
    void setBorders(int left, int top, int right, int bottom);
    // On: a clicked link is emitted as linkActivated. Off: it is opened as a
    // URL by the desktop.
    void setForwardLinks(bool forward);

signals:
    void linkActivated(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class AlertWidgetPrivate;
    AlertWidgetPrivate *const d;
};
