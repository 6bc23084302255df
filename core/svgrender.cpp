/*
 * Draws SVG images into pixmaps sized in device pixels: a transparent pixmap is made first, the
 * renderer paints into a target rectangle inside it, and the device pixel ratio is attached last.
 * Recolouring edits the SVG text and then takes the same path. A null pixmap passes through the
 * painting step untouched, so an empty size ends as a null pixmap or, when recolouring, in the
 * plain load.
 */
#include "core/svgrender.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// A transparent pixmap of width × height device-independent pixels, or null
// when that size is empty.
QPixmap transparentPixmap(int width, int height)
{
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap pixmap(int(width * dpr), int(height * dpr));
    if (pixmap.isNull())
        return pixmap;
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void paint(QSvgRenderer &renderer, QPixmap &pixmap, const QRectF &target)
{
    if (pixmap.isNull())
        return;
    QPainter painter(&pixmap);
    renderer.render(&painter, target);
    painter.end();
    // Set only after painting: the target is in device pixels, and a painter on a pixmap that
    // already had a ratio of 2 would double it again and draw past the edges.
    pixmap.setDevicePixelRatio(qApp->devicePixelRatio());
}

} // namespace

QPixmap renderSvgFile(const QString &path, int width, int height)
{
    QSvgRenderer renderer(path);
    const QRectF viewBox = renderer.viewBoxF();
    const qreal vw = viewBox.width();
    const qreal vh = viewBox.height();
    // An image without an extent has no aspect ratio to complete the size with.
    if (vw > 0 && vh > 0) {
        // A view box of 200 × 100 with width 50 gives a height of 100 / (200 / 50) = 25.
        if (width > 0 && height <= 0)
            height = int(vh / (vw / width));
        else if (width <= 0 && height > 0)
            width = int(vw / (vh / height));
    }

    QPixmap pixmap = transparentPixmap(width, height);
    paint(renderer, pixmap, QRectF(pixmap.rect()));
    return pixmap;
}

QPixmap renderSvgData(const QByteArray &data, int width, int height)
{
    QSvgRenderer renderer(data);
    QPixmap pixmap = transparentPixmap(width, height);
    const QRectF viewBox = renderer.viewBoxF();
    const qreal vw = viewBox.width();
    const qreal vh = viewBox.height();
    const int w = pixmap.width();
    const int h = pixmap.height();

    QRectF target(pixmap.rect());
    if (width == height && vw > 0 && vh > 0) {
        // A square target keeps the image's proportions, centred across the
        // shorter side.
        if (vw > vh) {
            // With 64 × 64 pixels and a view box of 200 × 100, the image is 64 / 2 = 32 high and
            // starts at (64 - 32) / 2 = 16.
            const int imageHeight = int(w / (vw / vh));
            target = QRectF(0, int((w - imageHeight) * 0.5), h, imageHeight);
        } else if (vh > vw) {
            const int imageWidth = int(h / (vh / vw));
            target = QRectF(int((h - imageWidth) * 0.5), 0, imageWidth, w);
        }
    }
    paint(renderer, pixmap, target);
    return pixmap;
}

QPixmap recoloredSvgPixmap(const QString &path, const QColor &from, const QColor &to,
                           const QSize &size)
{
    QPixmap pixmap;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray data = file.readAll();
        data.replace(QStringLiteral("fill:%1;").arg(from.name()).toUtf8(),
                     QStringLiteral("fill:%1;").arg(to.name()).toUtf8());
        pixmap = renderSvgData(data, size.width(), size.height());
    }
    // Also reached when the file did not open; the colours are then the file's own.
    if (pixmap.isNull())
        pixmap = QPixmap(path);
    return pixmap;
}
