#include "platform/Backends.h"

#ifdef Q_OS_MACOS
#include "platform/MacWorkspace.h"
#else
#include "platform/GioWorkspace.h"
#endif

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// The launcher asks the desktop it was built for: the other backend's ids would match no catalogue entry.
TEST(Backends, TheWorkspaceIsTheDesktopOfThisSystem) {
    const std::unique_ptr<Workspace> workspace = makeWorkspace();
#ifdef Q_OS_MACOS
    EXPECT_NE(dynamic_cast<MacWorkspace*>(workspace.get()), nullptr);
#else
    EXPECT_NE(dynamic_cast<GioWorkspace*>(workspace.get()), nullptr);
#endif
}

} // namespace
} // namespace tarvolin
