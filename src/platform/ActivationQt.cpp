#include "platform/Activation.h"

#include <QWidget>

// The desktops Qt serves through X11 and Wayland: a stays-on-top window is above ordinary ones, and a
// shown window comes forward by itself.
namespace tarvolin::activation {

void setFloatingLevel(QWidget* window) {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void orderFront(QWidget* window) {
    window->show();
    window->raise();
}

void activateApplication() {}

void onReopen(std::function<void()>) {}

} // namespace tarvolin::activation
