#include "core/Bidi.h"

#include <QGuiApplication>

namespace tarvolin {

QString leftToRight(const QString& text) {
    if (QGuiApplication::layoutDirection() != Qt::RightToLeft)
        return text;
    return QChar(0x2066) + text + QChar(0x2069); // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
}

} // namespace tarvolin
