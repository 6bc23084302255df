#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

// SVG images as pixmaps at the screen's pixel density: the pixmap has the
// requested size in device-independent pixels times the application's device
// pixel ratio in device pixels, and carries that ratio, so it shows sharp at
// the requested size.

// Renders the file. A width or height of 0 or less is derived from the other
// and the image's aspect ratio; when both are given the image is stretched.
// Gives a null pixmap when no size results.
QPixmap renderSvgFile(const QString &path, int width, int height);

// Renders the document into a width × height pixmap. A square target keeps
// the image's aspect ratio and centres it; any other target is filled.
QPixmap renderSvgData(const QByteArray &data, int width, int height);

// Renders the file with every "fill:<from>;" of its styles replaced by
// "fill:<to>;" (colours as #rrggbb, lower case). Images that write their
// colours differently keep them. When the image cannot be rendered, the file
// is loaded as a plain pixmap instead.
QPixmap recoloredSvgPixmap(const QString &path, const QColor &from, const QColor &to,
                           const QSize &size);
