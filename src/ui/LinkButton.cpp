#include "ui/LinkButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace tarvolin {

namespace {

double relativeLuminance(const QColor& colour) {
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

const QColor pureBlue(0, 0, 255);

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor linkColourOn(const QColor& background, const QColor& paletteLink) {
    if (contrastRatio(pureBlue, background) >= readableContrast)
        return pureBlue;
    if (paletteLink.isValid() && contrastRatio(paletteLink, background) >= readableContrast)
        return paletteLink.toRgb();
    // Lighter shades of the same blue, until one reads on this dark background (white always does).
    for (int lightness = 128; lightness <= 255; ++lightness) {
        const QColor lighter = QColor::fromHsl(240, 255, lightness).toRgb();
        if (contrastRatio(lighter, background) >= readableContrast)
            return lighter;
    }
    return QColor(Qt::white);
}

LinkButton::LinkButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // An address or a path is left to right whatever the language around it.
    setLayoutDirection(Qt::LeftToRight);
    followBackground();
}

QColor LinkButton::linkColour() const {
    return palette().color(QPalette::ButtonText);
}

// A palette, not a style sheet: no style sheet engine has to start for one link.
void LinkButton::followBackground() {
    // A flat button has no background of its own: it is drawn on the first widget behind it that
    // paints one, the window at the latest.
    QColor background = palette().color(QPalette::Window);
    for (const QWidget* behind = parentWidget(); behind; behind = behind->parentWidget())
        if (behind->autoFillBackground() || behind->isWindow()) {
            background = behind->palette().color(behind->backgroundRole());
            break;
        }
    const QColor colour = linkColourOn(background, palette().color(QPalette::Link));
    if (palette().color(QPalette::ButtonText) == colour && palette().color(QPalette::WindowText) == colour)
        return;
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        colours.setColor(role, colour);
    setPalette(colours);
}

void LinkButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        followBackground();
    QPushButton::changeEvent(event);
}

void LinkButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The style draws no focus frame around a flat button: one in the link's own colour.
    QPainter painter(this);
    painter.setPen(QPen(linkColour(), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void LinkButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace tarvolin
