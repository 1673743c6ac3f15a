#pragma once

#include "platform/Workspace.h"

namespace tarvolin {

/// Applications through NSWorkspace, found and launched by their bundle identifiers, which are the
/// catalogue's ids as they stand.
class MacWorkspace final : public Workspace {
public:
    std::optional<QStringList> handlersForScheme(const QString& scheme) override;
    OpenResult openDefault(const QString& address) override;
    OpenResult openWith(const QString& applicationId, const QStringList& addresses) override;
};

} // namespace tarvolin
