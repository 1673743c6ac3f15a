/*
 * Draws the application icon in code at the pixel size asked for, instead of scaling a stored
 * picture. The icon from appIcon holds an engine that calls drawAppIcon for each paint or pixmap
 * request and caches nothing itself.
 */
#include "ui/AppIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace tarvolin {

QImage drawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, and those outside the rounded square are never
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0); // the SVG's own 48-unit grid
    // The default pen would outline the square in black.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x23, 0x62, 0x8f));
    // At size 96 the scale is 2, so the square spans pixels 6 to 90. It comes first because the
    // letter and triangle lie on it.
    painter.drawRoundedRect(QRectF(3, 3, 42, 42), 9, 9);
    QPainterPath letter;
    letter.moveTo(12, 12);
    letter.lineTo(36, 12);
    letter.lineTo(36, 18);
    letter.lineTo(27, 18);
    letter.lineTo(27, 36);
    letter.lineTo(21, 36);
    letter.lineTo(21, 18);
    letter.lineTo(12, 18);
    letter.closeSubpath();
    painter.fillPath(letter, Qt::white);
    QPainterPath launch;
    launch.moveTo(30, 27);
    launch.lineTo(40, 33);
    launch.lineTo(30, 39);
    launch.closeSubpath();
    painter.fillPath(launch, QColor(0xf5, 0xa6, 0x23));
    return image;
}

namespace {

// Draws each size when a window first asks for it, so that the start-up draws nothing.
class AppIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->drawImage(rect, drawAppIcon(std::min(rect.width(), rect.height())));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        // The artwork is square, so the shorter side counts: 64 by 32 gives a 32 by 32 pixmap.
        return QPixmap::fromImage(drawAppIcon(std::min(size.width(), size.height())));
    }
    QIconEngine* clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("TarvolinAppIcon"); }
};

} // namespace

QIcon appIcon() {
    // The QIcon takes ownership of the engine.
    return QIcon(new AppIconEngine);
}

} // namespace tarvolin
