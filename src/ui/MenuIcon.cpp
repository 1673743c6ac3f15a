#include "ui/MenuIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvolin {

namespace {

QPixmap drawn(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 22.0, size / 22.0); // the artwork's own 22-unit grid
    const QColor dark(0x3c, 0x3c, 0x3c);
    const QColor light(0xf2, 0xf2, 0xf2);
    painter.setPen(QPen(light, 1.5));
    painter.setBrush(dark);
    painter.drawEllipse(QPointF(11, 11), 9, 9);
    QPainterPath play;
    play.moveTo(9, 6.5);
    play.lineTo(15.5, 11);
    play.lineTo(9, 15.5);
    play.closeSubpath();
    painter.fillPath(play, light);
    return pixmap;
}

} // namespace

QIcon menuIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 44, 48})
        icon.addPixmap(drawn(size));
#ifdef Q_OS_MACOS
    icon.setIsMask(true); // drawn in the menu bar's own colours
#endif
    return icon;
}

} // namespace tarvolin
