#pragma once

#include "platform/Workspace.h"

#include <memory>

namespace tarvolin {

/// The desktop of the system the launcher was built for: GIO on Linux, NSWorkspace on macOS.
std::unique_ptr<Workspace> makeWorkspace();

} // namespace tarvolin
