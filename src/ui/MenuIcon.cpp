#include "ui/MenuIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

namespace tarvolin {

namespace {

// The artwork's own 22-unit grid, centred on (11, 11).
QPainterPath disc() {
    QPainterPath path;
    path.addEllipse(QPointF(11, 11), 9, 9);
    return path;
}

QPainterPath stopMark() {
    QPainterPath path;
    path.addRect(QRectF(7.5, 7.5, 7, 7));
    return path;
}

QPainterPath playMark() {
    QPainterPath path;
    path.moveTo(8, 6);
    path.lineTo(16, 11);
    path.lineTo(8, 16);
    path.closeSubpath();
    return path;
}

// The stopped icon's dark parts, its rim and its square, as one shape: a ring around a square.
QPainterPath ringAroundSquare() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(11, 11), 9, 9);
    path.addEllipse(QPointF(11, 11), 6.5, 6.5);
    path.addRect(QRectF(8, 8, 6, 6));
    return path;
}

// Three quarters of a ring, open at the top right, as a spinner is drawn.
QPainterPath spinnerMark() {
    QPainterPath arc;
    const QRectF bounds(5, 5, 12, 12);
    arc.arcMoveTo(bounds, 90);
    arc.arcTo(bounds, 90, 270);
    QPainterPathStroker stroker;
    stroker.setWidth(2.4);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(arc).simplified();
}

struct Look {
    QColor fill;
    QColor rimAndMark;
    QPainterPath mark;
};

// A light disc with dark rim and mark, or a mid-tone disc with light ones: the fill stands out from
// the panels of the other kind, the rim and the mark from those of its own.
Look lookOf(ServiceShown state) {
    const QColor dark(0x20, 0x20, 0x20);
    const QColor light(Qt::white);
    switch (state) {
    case ServiceShown::Stopped:
        return {QColor(0xe8, 0xe8, 0xe8), dark, stopMark()};
    case ServiceShown::Starting:
        return {QColor(0x2f, 0x6f, 0xd0), light, spinnerMark()};
    case ServiceShown::Running:
        return {QColor(0x22, 0x8b, 0x3c), light, playMark()};
    }
    return {QColor(0xe8, 0xe8, 0xe8), dark, stopMark()};
}

} // namespace

QImage drawMenuIcon(ServiceShown state, IconStyle style, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 22.0, size / 22.0);
    const Look look = lookOf(state);
    if (style == IconStyle::Template) {
        // A mask keeps the dark parts of a light icon and cuts the light marks out of a dark one.
        painter.fillPath(state == ServiceShown::Stopped ? ringAroundSquare() : disc().subtracted(look.mark), Qt::black);
        return image;
    }
    painter.setPen(QPen(look.rimAndMark, 1.5));
    painter.setBrush(look.fill);
    painter.drawPath(disc());
    painter.fillPath(look.mark, look.rimAndMark);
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
