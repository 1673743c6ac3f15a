#pragma once

#include "platform/Workspace.h"

namespace tarvolin {

/// The Linux desktop through GIO: handlers come from the desktop entries' scheme associations,
/// addresses are launched through the entries, never through a shell.
class GioWorkspace final : public Workspace {
public:
    std::optional<QStringList> handlersForScheme(const QString& scheme) override;
    OpenResult openDefault(const QString& address) override;
    OpenResult openWith(const QString& applicationId, const QStringList& addresses) override;

    /// The catalogue id that a desktop entry id stands for; an unknown entry passes through without
    /// its ".desktop" ending.
    static QString applicationIdForDesktopId(const QString& desktopId);
    /// The desktop entry ids under which the application with that id may be installed, best first.
    static QStringList desktopIdsForApplicationId(const QString& applicationId);
};

} // namespace tarvolin
