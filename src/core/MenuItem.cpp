/*
 * Calls the selector set at trigger time, if any.
 */
#include "core/MenuItem.h"

#include "core/AppDelegate.h"

namespace tarvolin {

MenuItem::MenuItem(AppDelegate& responder) {
    // As context object, responder ends the connection when destroyed.
    QObject::connect(&action_, &QAction::triggered, &responder, [this, &responder] {
        if (selector_)
            (responder.*selector_)(&action_);
    });
}

} // namespace tarvolin
