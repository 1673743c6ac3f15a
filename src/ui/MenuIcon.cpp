#include "ui/MenuIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvolin {

namespace {

// The artwork's own 22-unit grid, centred on (11, 11).
QPainterPath disc() {
    QPainterPath path;
    path.addEllipse(QPointF(11, 11), 9, 9);
    return path;
}

QPainterPath playMark() {
    QPainterPath path;
    path.moveTo(8.5, 6.5);
    path.lineTo(15.5, 11);
    path.lineTo(8.5, 15.5);
    path.closeSubpath();
    return path;
}

// A ring with a stop square inside it, one path: the space between them stays empty.
QPainterPath ringAroundSquare() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(11, 11), 9, 9);
    path.addEllipse(QPointF(11, 11), 6.5, 6.5);
    path.addRect(QRectF(8, 8, 6, 6));
    return path;
}

// Three quarters of the ring, open at the top right and empty inside: on its way, not there yet.
QPainterPath openRing() {
    const QRectF outer(2, 2, 18, 18);
    const QRectF inner(4.5, 4.5, 13, 13);
    QPainterPath path;
    path.arcMoveTo(outer, 90);
    path.arcTo(outer, 90, 270);
    path.arcTo(inner, 0, -270);
    path.closeSubpath();
    return path;
}

} // namespace

QImage drawMenuIcon(ServiceShown state, IconStyle style, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 22.0, size / 22.0);
    const QColor dark(0x3c, 0x3c, 0x3c);
    const QColor light(0xf2, 0xf2, 0xf2);

    QPainterPath shape;
    QPainterPath mark; // inside the shape, in light on a panel and cut out of a template
    if (state == ServiceShown::Running) {
        shape = disc();
        mark = playMark();
    } else if (state == ServiceShown::Starting) {
        shape = openRing();
    } else {
        shape = ringAroundSquare();
    }
    if (style == IconStyle::Template) {
        painter.fillPath(shape.subtracted(mark), Qt::black);
        return image;
    }
    painter.setPen(QPen(light, 1.5));
    painter.setBrush(dark);
    painter.drawPath(shape);
    painter.fillPath(mark, light);
    return image;
}

QIcon menuIcon(ServiceShown state) {
#ifdef Q_OS_MACOS
    constexpr IconStyle style = IconStyle::Template;
#else
    constexpr IconStyle style = IconStyle::Panel;
#endif
    QIcon icon;
    for (int size : {16, 22, 24, 32, 44, 48})
        icon.addPixmap(QPixmap::fromImage(drawMenuIcon(state, style, size)));
#ifdef Q_OS_MACOS
    icon.setIsMask(true); // drawn in the menu bar's own colours
#endif
    return icon;
}

} // namespace tarvolin
