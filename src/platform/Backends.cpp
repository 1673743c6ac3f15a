/*
 * Chooses the desktop backend at compile time, so callers hold a Workspace and never name the
 * platform's class.
 */
#include "platform/Backends.h"

#ifdef Q_OS_MACOS
#include "platform/MacWorkspace.h"
#else
#include "platform/GioWorkspace.h"
#endif

namespace tarvolin {

std::unique_ptr<Workspace> makeWorkspace() {
#ifdef Q_OS_MACOS
    return std::make_unique<MacWorkspace>();
#else
    return std::make_unique<GioWorkspace>();
#endif
}

} // namespace tarvolin
