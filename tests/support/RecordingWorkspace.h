#pragma once

#include "platform/Workspace.h"

#include <vector>

namespace tarvolin::test {

/// A desktop that registers a fixed set of handlers and records what it is asked to open.
class RecordingWorkspace final : public Workspace {
public:
    struct Opened {
        QString applicationId; ///< empty for the default handler
        QString url;           ///< the address's text as handed over
        bool operator==(const Opened&) const = default;
    };

    std::optional<QStringList> handlersForScheme(const QString&) override {
        ++handlerQueries;
        return handlers;
    }
    OpenResult openDefault(const QString& address) override {
        opened.push_back({QString(), address});
        return failure;
    }
    OpenResult openWith(const QString& id, const QStringList& addresses) override {
        for (const QString& address : addresses)
            opened.push_back({id, address});
        return failure;
    }

    std::optional<QStringList> handlers = QStringList{};
    /// What every open request gives back: by default the desktop takes it.
    OpenResult failure;
    std::vector<Opened> opened;
    int handlerQueries = 0;
};

} // namespace tarvolin::test
